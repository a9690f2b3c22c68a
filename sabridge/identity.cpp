// The connection's last identity value, through a query prepared once per
// connection and kept with its descriptor until the connection closes.
#include <algorithm>
#include <cstring>

#include "sabridge/connection.h"
#include "sabridge/export_guard.h"

using sabridge::ClientApi;
using sabridge::Failed;
using sabridge::kProgramName;
using sabridge::Text;

namespace {

constexpr char kCursor[] = "curs_identity";
constexpr unsigned kDescribeOutput = 259;  // prepare and describe the result

// Prepares the identity query into the connection's kept statement and
// descriptor; false (with nothing kept) on a failure.
bool PrepareIdentity(sa_connection* c, const ClientApi& api) {
  SQLDA* da = api.alloc_sqlda(1);
  if (da == nullptr) return false;
  short statement = 0;
  api.dbpp_prepare_describe(&c->sqlca, nullptr, kProgramName, &statement,
                            Text("select cast( @@identity as char( 33 ) )"), nullptr, da,
                            kDescribeOutput, 0);
  c->identity_descriptor = da;
  c->identity_statement = statement;
  if (Failed(c)) return false;
  da->sqlvar[0].sqltype = SQLTYPE_STRING;
  return api.fill_sqlda(da) != nullptr;
}

// After a failure: the cursor is closed (when open) and the kept statement
// and descriptor are released, so the next call starts afresh. The first
// failure stays the reported one.
void Reset(sa_connection* c, const ClientApi& api, bool cursor_open) {
  sabridge::CleanUpKeepingError(c, api, [&] {
    if (cursor_open) api.dbpp_close(&c->sqlca, Text(kCursor));
    if (c->identity_statement != 0) {
      api.dbpp_dropstmt(&c->sqlca, nullptr, kProgramName, &c->identity_statement);
    }
    if (c->identity_descriptor != nullptr) api.free_filled_sqlda(c->identity_descriptor);
  });
  c->identity_descriptor = nullptr;
  c->identity_statement = 0;
}

// The fetched text, bounded by the variable's length; "" for NULL.
void CopyValue(const SQLVAR& var, char* buffer, int32_t length) {
  size_t n = 0;
  const bool null = var.sqlind != nullptr && *var.sqlind < 0;
  if (!null && var.sqldata != nullptr && var.sqllen > 0) {
    n = strnlen(static_cast<const char*>(var.sqldata), static_cast<size_t>(var.sqllen));
    n = std::min(n, static_cast<size_t>(length - 1));
    std::memcpy(buffer, var.sqldata, n);
  }
  buffer[n] = '\0';
}

}  // namespace

extern "C" int32_t sa_getidentity(sa_connection* connection, char* buffer, int32_t length) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    if (buffer == nullptr || length < 1) return SA_BAD_ARGUMENT;

    if (connection->identity_descriptor == nullptr && !PrepareIdentity(connection, *api)) {
      const bool database_error = Failed(connection);
      Reset(connection, *api, false);
      return database_error ? SA_DATABASE_ERROR : SA_BAD_ARGUMENT;
    }
    api->dbpp_open(&connection->sqlca, Text(kCursor), nullptr, kProgramName,
                   &connection->identity_statement, nullptr, 0, 0, 1);
    if (Failed(connection)) {
      Reset(connection, *api, false);
      return SA_DATABASE_ERROR;
    }
    api->dbpp_fetch(&connection->sqlca, Text(kCursor), SQLANY_FETCH_RELATIVE, 1,
                    connection->identity_descriptor, 0, 0);
    if (Failed(connection)) {
      Reset(connection, *api, true);
      return SA_DATABASE_ERROR;
    }
    CopyValue(connection->identity_descriptor->sqlvar[0], buffer, length);
    api->dbpp_close(&connection->sqlca, Text(kCursor));
    if (Failed(connection)) {
      Reset(connection, *api, false);
      return SA_DATABASE_ERROR;
    }
    return SA_OK;
  });
}
