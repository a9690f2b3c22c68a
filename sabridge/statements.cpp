// Statements and cursors: each function selects the connection, makes one
// client call and turns its SQL code into a status.
#include "sabridge/connection.h"
#include "sabridge/cursor_options.h"
#include "sabridge/export_guard.h"

using sabridge::ClientApi;
using sabridge::kProgramName;
using sabridge::Text;

namespace {

// The SQL code and its text stay in the connection's SQLCA, so after a -2 the caller can still ask
// for them.
int32_t Outcome(const sa_connection* c) { return sabridge::Failed(c) ? SA_DATABASE_ERROR : SA_OK; }

// Fetch and resume report every non-zero code, so the caller sees 100.
int32_t StrictOutcome(const sa_connection* c) {
  // A -2 from here need not be an error: at the end of the rows the code is 100, while real errors
  // are negative. The caller has to look at the code to tell them apart.
  return sabridge::SqlCode(c) == 0 ? SA_OK : SA_DATABASE_ERROR;
}

// Keeps the low 16 bits: 0x10002 becomes 2, and 0x10000 becomes 0, which sa_unprepare takes as no
// statement.
short StatementNumber(int32_t argument) { return static_cast<short>(argument); }

}  // namespace

// The number stored here is the caller's only hold on the statement: it goes back in through
// sa_declare or sa_exec and ends with sa_unprepare. On any failure *statement is left as it was.
extern "C" int32_t sa_prepare(sa_connection* connection, const char* sql, int16_t* statement) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    // Checked after the selection, so a connection that cannot be selected is reported ahead of a
    // missing argument. sa_declare, sa_open, sa_fetch and sa_curschange check their cursor name
    // first.
    if (sql == nullptr || statement == nullptr) return SA_BAD_ARGUMENT;
    short number = 0;  // 0: a new statement
    // number goes in as 0 and comes back holding the client's new number, hence the local variable
    // and its address.
    api->dbpp_prepare_describe(&connection->sqlca, nullptr, kProgramName, &number, Text(sql), nullptr,
                               nullptr, 3, 0);
    if (sabridge::Failed(connection)) return SA_DATABASE_ERROR;
    *statement = number;
    return SA_OK;
  });
}

extern "C" int32_t sa_unprepare(sa_connection* connection, int32_t statement) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    short number = StatementNumber(statement);
    // 0 asks for a new statement in sa_prepare, so it names none that could be dropped.
    // Unpreparing it succeeds without a client call.
    if (number == 0) return SA_OK;
    api->dbpp_dropstmt(&connection->sqlca, nullptr, kProgramName, &number);
    return Outcome(connection);
  });
}

// Ties a cursor name to a prepared statement. From here on sa_open, sa_fetch and sa_close know the
// cursor by that name alone, so the declare has to come before them.
extern "C" int32_t sa_declare(sa_connection* connection, const char* cursor, int32_t statement,
                              int32_t flags) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (cursor == nullptr) return SA_BAD_ARGUMENT;
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    short number = StatementNumber(statement);
    api->dbpp_declare(&connection->sqlca, Text(cursor), nullptr, kProgramName, &number,
                      sabridge::CursorOption(flags));
    return Outcome(connection);
  });
}

extern "C" int32_t sa_open(sa_connection* connection, const char* cursor, SQLDA* input) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (cursor == nullptr) return SA_BAD_ARGUMENT;
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    api->dbpp_open(&connection->sqlca, Text(cursor), nullptr, nullptr, nullptr, input, 0, 0, 0);
    return Outcome(connection);
  });
}

// Closes the cursor only. The statement it was declared on keeps its number until sa_unprepare
// drops it.
extern "C" int32_t sa_close(sa_connection* connection, const char* cursor) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    if (cursor == nullptr) return SA_BAD_ARGUMENT;
    api->dbpp_close(&connection->sqlca, Text(cursor));
    return Outcome(connection);
  });
}

extern "C" int32_t sa_fetch(sa_connection* connection, const char* cursor, SQLDA* output,
                            int32_t absolute, int32_t offset) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (cursor == nullptr) return SA_BAD_ARGUMENT;
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    // With absolute set, offset 5 means the fifth row; without it, offset counts from the current
    // row, so 1 is the next row and -1 the one before.
    unsigned short kind = absolute != 0 ? SQLANY_FETCH_ABSOLUTE : SQLANY_FETCH_RELATIVE;
    api->dbpp_fetch(&connection->sqlca, Text(cursor), kind, offset, output, 0, 0);
    return StrictOutcome(connection);
  });
}

// Works at the cursor's position. Only the insert uses both descriptors: the update ignores
// second, and the delete ignores both.
extern "C" int32_t sa_curschange(sa_connection* connection, const char* cursor, int32_t operation,
                                 SQLDA* descriptor, SQLDA* second) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (cursor == nullptr) return SA_BAD_ARGUMENT;
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    switch (operation) {
      case 1:
        api->dbpp_put_into(&connection->sqlca, Text(cursor), descriptor, second);
        break;
      case 2:
        api->dbpp_update(&connection->sqlca, Text(cursor), descriptor);
        break;
      case 3:
        api->dbpp_delete(&connection->sqlca, Text(cursor), nullptr, nullptr);
        break;
      default:
        // Leaves before Outcome, which would otherwise judge an SQL code that no change operation
        // had set.
        return SA_BAD_ARGUMENT;
    }
    return Outcome(connection);
  });
}

// Runs the statement without dropping it, so the same number can be executed again with other
// input values.
extern "C" int32_t sa_exec(sa_connection* connection, int32_t statement, SQLDA* input,
                           SQLDA* output) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    short number = StatementNumber(statement);
    api->dbpp_execute_into(&connection->sqlca, nullptr, kProgramName, &number, input, output);
    return Outcome(connection);
  });
}

// Needs no statement number, so there is nothing to unprepare afterwards; it also has no
// descriptors for parameters or results.
extern "C" int32_t sa_execimm(sa_connection* connection, const char* sql) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    if (sql == nullptr) return SA_BAD_ARGUMENT;
    api->dbpp_execute_imm(&connection->sqlca, Text(sql), 1);
    return Outcome(connection);
  });
}

extern "C" int32_t sa_resume(sa_connection* connection, const char* cursor) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    if (cursor == nullptr) return SA_BAD_ARGUMENT;
    api->dbpp_resume(&connection->sqlca, Text(cursor));
    // Strict as in sa_fetch: a positive code gives -2 as well.
    return StrictOutcome(connection);
  });
}
