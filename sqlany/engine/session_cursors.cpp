// Session: opening cursors, and the cursors that read their rows from
// SQLite as they are fetched (see CursorRows).
#include <sqlite3.h>

#include "sqlany/engine/prepared_command.h"
#include "sqlany/engine/session.h"

namespace sqlany {

Status Session::OpenCursor(const Statement& statement, const std::vector<Value>& params,
                           bool scroll, std::unique_ptr<CursorRows>* out) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  if (static_cast<int>(params.size()) < statement.input_count())
    return Status::Error(sqlcode::kNotEnoughValues, "Not enough values for host variables");
  Request request(this);
  DetachStreams();
  std::unique_ptr<CursorRows> rows(new CursorRows(this, scroll));
  statement.prepared_.resize(statement.commands_->size());
  if (statement.commands_->size() == 1 && (*statement.commands_)[0].kind == CommandKind::kSql) {
    CommandLease lease;
    Status s = Acquire(statement, 0, &lease);
    if (!s.ok()) return s;
    sqlite3_stmt* st = lease.statement();
    if (st && sqlite3_stmt_readonly(st) && sqlite3_column_count(st) > 0) {
      const Inputs inputs{params, statement.literals_};
      s = scroll ? ReadAllRows(rows.get(), std::move(lease), inputs)
                 : StreamRows(rows.get(), std::move(lease), inputs);
      if (!s.ok()) return s;
      *out = std::move(rows);
      return Status::Ok();
    }
  }
  ExecResult result;
  Status s = ExecuteCommands(statement, params, &result);
  if (!s.ok()) return s;
  rows->columns_ = std::move(result.result.columns);
  rows->stored_ = std::move(result.result.rows);
  rows->open_count_ = static_cast<int64_t>(rows->stored_.size());
  *out = std::move(rows);
  return Status::Ok();
}

Status Session::StreamRows(CursorRows* rows, CommandLease lease, const Inputs& inputs) {
  sqlite3_stmt* st = lease.statement();
  PreparedCommand& prepared = lease.command();
  Status s = BindParams(st, prepared.translated.bindings, inputs, true);
  if (!s.ok()) return s;
  rows->stream_ = std::move(lease);
  AddStream(rows);
  // The first step takes the snapshot the cursor reads, and tells whether
  // there is any row.
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return SqliteError(rc);
  bool untyped = false;
  rows->columns_ = ColumnsOf(st, prepared.translated, nullptr, &untyped);
  rows->stored_ = CursorStore(sqlite3_column_count(st));
  if (rc == SQLITE_DONE) {
    rows->EndStream();
    rows->open_count_ = 0;
    return Status::Ok();
  }
  if (untyped) {
    // Only the values tell these columns' types: every row is read now.
    rows->stored_.AppendFrom(st);
    s = ReadRest(st, &rows->stored_);
    if (!s.ok()) return s;
    rows->columns_ = ColumnsOf(st, prepared.translated, &rows->stored_);
    rows->EndStream();
    rows->open_count_ = static_cast<int64_t>(rows->stored_.size());
    return Status::Ok();
  }
  rows->pending_ = true;
  if (!ExactRowCounts()) {
    rows->open_count_ = -1;  // some rows; how many is not known yet
    return Status::Ok();
  }
  bool counted = false;
  s = CountRows(prepared, inputs, &rows->open_count_, &counted);
  if (!s.ok()) return s;
  if (!counted) {  // a query that does not stand as a subquery: read it all
    rows->Detach();
    if (!rows->failure_.ok()) return rows->failure_;
    rows->open_count_ = static_cast<int64_t>(rows->stored_.size());
  }
  return Status::Ok();
}

Status Session::ReadAllRows(CursorRows* rows, CommandLease lease, const Inputs& inputs) {
  sqlite3_stmt* st = lease.statement();
  PreparedCommand& prepared = lease.command();
  // Stepped to the end within this call: the values may stay where they are.
  Status s = BindParams(st, prepared.translated.bindings, inputs, false);
  if (!s.ok()) return s;
  rows->stored_ = CursorStore(sqlite3_column_count(st));
  s = ReadRest(st, &rows->stored_);
  if (!s.ok()) return s;
  rows->columns_ = ColumnsOf(st, prepared.translated, &rows->stored_);
  rows->open_count_ = static_cast<int64_t>(rows->stored_.size());
  return Status::Ok();
}

Status Session::CountRows(PreparedCommand& prepared, const Inputs& inputs, int64_t* count,
                          bool* counted) {
  *counted = false;
  if (!prepared.count_statement.get()) {
    // New lines keep a comment at the end of the query from hiding the ")".
    std::string sql = "SELECT count(*) FROM (\n" + prepared.translated.sql + "\n)";
    if (prepared.count_statement.Prepare(db_.get(), sql) != SQLITE_OK) {
      prepared.count_statement.Finalize();
      return Status::Ok();
    }
  }
  sqlite3_stmt* st = prepared.count_statement.get();
  Status s = BindParams(st, prepared.translated.bindings, inputs, false);
  if (s.ok()) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      *count = sqlite3_column_int64(st, 0);
      *counted = true;
    } else {
      s = SqliteError(rc);
    }
  }
  sqlite3_reset(st);
  return s;
}

Status Session::ReadRest(sqlite3_stmt* st, RowStore* rows) {
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) rows->AppendFrom(st);
  return rc == SQLITE_DONE ? Status::Ok() : SqliteError(rc);
}

void Session::DetachStreams() {
  while (!streams_.empty()) streams_.back()->Detach();  // which takes it out of streams_
}

void Session::AddStream(CursorRows* rows) {
  streams_.push_back(rows);
  vcl::MutexLock lock(cancel_mu_);
  ++streaming_;
}

void Session::RemoveStream(CursorRows* rows) {
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    if (*it == rows) {
      streams_.erase(it);
      vcl::MutexLock lock(cancel_mu_);
      --streaming_;
      return;
    }
  }
}

int Session::StepStream(sqlite3_stmt* st) {
  Request request(this);
  return sqlite3_step(st);
}

}  // namespace sqlany
