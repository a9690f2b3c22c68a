// Cancel, transactions, and what a connection reports about its last call.
#include <algorithm>
#include <cstring>

#include "sabridge/connection.h"
#include "sabridge/export_guard.h"

using sabridge::ClientApi;
using sabridge::Failed;
using sabridge::kProgramName;

// Works on the SQLCA without select_connection, so the client library's current connection and any
// kept error text stay as they are.
extern "C" int32_t sa_cancel_request(sa_connection* connection) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (connection == nullptr) return SA_BAD_ARGUMENT;
    const ClientApi* api = sabridge::Client();
    if (api == nullptr) return SA_BAD_ARGUMENT;
    return api->db_cancel_request(&connection->sqlca) == 1 ? SA_OK : SA_BAD_ARGUMENT;
  });
}

namespace {

// Prepares, executes and drops "BEGIN TRANSACTION"; the drop runs even after
// a failed execute, which then stays the reported error.
int32_t BeginTransaction(sa_connection* c, const ClientApi& api) {
  short statement = 0;
  api.dbpp_prepare_describe(&c->sqlca, nullptr, kProgramName, &statement,
                            sabridge::Text("BEGIN TRANSACTION"), nullptr, nullptr, 2, 0);
  if (Failed(c)) return SA_DATABASE_ERROR;
  api.dbpp_execute_into(&c->sqlca, nullptr, kProgramName, &statement, nullptr, nullptr);
  sabridge::CleanUpKeepingError(
      c, api, [&] { api.dbpp_dropstmt(&c->sqlca, nullptr, kProgramName, &statement); });
  // The drop can fail after a successful execute too, and that is also reported as -2.
  return Failed(c) ? SA_DATABASE_ERROR : SA_OK;
}

}  // namespace

// Kind 0 rolls back, 1 commits and 2 begins a transaction. Another kind gives -3, but only after
// the selection has already dropped the kept error text.
extern "C" int32_t sa_transact(sa_connection* connection, int32_t kind) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    switch (kind) {
      case 0:
        api->dbpp_rollback(&connection->sqlca, 0);
        break;
      case 1:
        api->dbpp_commit(&connection->sqlca, 0);
        break;
      case 2:
        return BeginTransaction(connection, *api);
      default:
        return SA_BAD_ARGUMENT;
    }
    return Failed(connection) ? SA_DATABASE_ERROR : SA_OK;
  });
}

// Does not select the connection, since that would discard the kept text; repeated calls therefore
// give the same answer. The SQL code is returned even without a usable buffer, and a nullptr
// connection gives 0.
extern "C" int32_t sa_getlasterror(sa_connection* connection, char* buffer, int32_t length) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (connection == nullptr) return 0;
    if (buffer != nullptr && length > 0) {
      if (connection->kept_error_text != nullptr) {
        // Leaves room for the terminator: with length 10, a text of 25 characters is cut to 9.
        size_t n =
            std::min(std::strlen(connection->kept_error_text), static_cast<size_t>(length - 1));
        std::memcpy(buffer, connection->kept_error_text, n);
        buffer[n] = '\0';
      } else if (const ClientApi* api = sabridge::Client()) {
        api->sqlerror_message(&connection->sqlca, buffer, length);
      } else {
        buffer[0] = '\0';
      }
    }
    return sabridge::SqlCode(connection);
  });
}

extern "C" int32_t sa_getsqlcount(sa_connection* connection) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (connection == nullptr) return 0;
    // SQL Anywhere keeps the row count in this SQLCA element. It is read without a client call,
    // which could overwrite it.
    return connection->sqlca.sqlerrd[2];
  });
}

extern "C" int32_t sa_getdebmsg(sa_connection* connection, char* buffer, int32_t length) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (connection != nullptr && buffer != nullptr && length > 0) {
      // Copies at most the field's 256 bytes: length 100 copies 100, length 1000 copies 256. The
      // record starts zero-filled, so the caller receives an empty text.
      std::memcpy(buffer, connection->debug_text,
                  std::min(static_cast<size_t>(length), sizeof connection->debug_text));
    }
    return 0;
  });
}
