// Session: SQLite's failures as the sqlcodes and texts our clients expect.
// A damaged or unreadable file drops the connection.
#include <sqlite3.h>

#include "sqlany/engine/session.h"

namespace sqlany {
namespace {

// "prefix: rest" -> rest, or "" when text does not start with prefix.
std::string After(const std::string& text, const std::string& prefix) {
  if (text.compare(0, prefix.size(), prefix) != 0) return std::string();
  return text.substr(prefix.size());
}

}  // namespace

// The tests run from what overrides everything to what only the text tells: a failed callback,
// then a cancel, then codes, then the message. Setup turns extended result codes on, so rc tells
// kinds of constraint apart and its low byte gives the family: 2067 (SQLITE_CONSTRAINT_UNIQUE) &
// 0xff = 19 (SQLITE_CONSTRAINT).
Status Session::SqliteError(int rc) {
  std::string msg = sqlite3_errmsg(db_.get());
  int primary = rc & 0xff;
  if (callback_failed_) {
    // Cleared here so the next error is not blamed on this callback.
    callback_failed_ = false;
    return Status::Error(sqlcode::kRuntimeError, "Run time SQL error -- " + callback_failure_);
  }
  if (primary == SQLITE_INTERRUPT || cancel_)
    return Status::Error(sqlcode::kInterrupted, "Statement interrupted by user");
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return Status::Error(sqlcode::kLocked,
                         "User '" + user_ + "' could not lock the database: another "
                         "connection holds it (blocking time-out reached)");
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR) {
    // The listener hears of the loss once; from then on OpenCursor and the row changes refuse with
    // kNotConnected.
    if (!dropped_) {
      dropped_ = true;
      if (events_) events_->OnDropped();
    }
    return Status::Error(-308, "Connection was terminated: " + msg);
  }
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_ROWID) {
    // "UNIQUE constraint failed: orders.id" leaves "orders.id", and the part before the first dot
    // names the table, also for a key of several columns.
    std::string col = After(msg, "UNIQUE constraint failed: ");
    return Status::Error(sqlcode::kNotUnique, "Primary key for table '" +
                                                  col.substr(0, col.find('.')) +
                                                  "' is not unique");
  }
  if (rc == SQLITE_CONSTRAINT_UNIQUE)
    return Status::Error(-196, "Index for table is not unique: " +
                                   After(msg, "UNIQUE constraint failed: "));
  if (rc == SQLITE_CONSTRAINT_NOTNULL) {
    std::string col = After(msg, "NOT NULL constraint failed: ");
    size_t dot = col.find('.');
    std::string table = dot == std::string::npos ? "" : col.substr(0, dot);
    // Without a dot, npos + 1 wraps to 0, so the whole text is taken as the column and the table
    // stays empty.
    return Status::Error(sqlcode::kNullNotAllowed,
                         "Column '" + col.substr(dot + 1) + "' in table '" + table +
                             "' cannot be NULL");
  }
  if (rc == SQLITE_CONSTRAINT_FOREIGNKEY)
    return Status::Error(sqlcode::kForeignKey, "No primary key value for foreign key");
  // Has to follow the specific constraint tests, as their codes share this low byte.
  if (primary == SQLITE_CONSTRAINT)
    return Status::Error(sqlcode::kCheckFailed, "Constraint violated: " + msg);
  if (std::string t = After(msg, "no such table: "); !t.empty())
    return Status::Error(sqlcode::kTableNotFound, "Table '" + t + "' not found");
  if (std::string c = After(msg, "no such column: "); !c.empty())
    return Status::Error(sqlcode::kColumnNotFound, "Column '" + c + "' not found");
  // A message such as near "FORM": syntax error is cut down to FORM.
  if (std::string near = After(msg, "near \""); !near.empty())
    return Status::Error(sqlcode::kSyntaxError,
                         "Syntax error near '" + near.substr(0, near.find('"')) + "'");
  if (msg == "incomplete input")
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'end of line'");
  return Status::Error(sqlcode::kRuntimeError, "Run time SQL error -- " + msg);
}

}  // namespace sqlany
