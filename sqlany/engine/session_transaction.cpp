// Session: chained transactions (see session.h): the first statement that
// writes begins one, COMMIT or ROLLBACK ends it.
#include <sqlite3.h>

#include "sqlany/engine/session.h"

namespace sqlany {

bool Session::InTransaction() const { return db_.get() && sqlite3_get_autocommit(db_.get()) == 0; }

Status Session::ExecPlain(const char* sql) {
  int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::Ok() : SqliteError(rc);
}

Status Session::BeginIfNeeded() {
  if (InTransaction()) return Status::Ok();
  return ExecPlain("BEGIN IMMEDIATE");
}

Status Session::Commit() {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  Request request(this);
  return InTransaction() ? ExecPlain("COMMIT") : Status::Ok();
}

Status Session::Rollback() {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  Request request(this);
  DetachStreams();  // their rows stay as the cursors read them
  return InTransaction() ? ExecPlain("ROLLBACK") : Status::Ok();
}

}  // namespace sqlany
