// Session: preparing and running batches. The dialect parses a batch into
// commands and translates each SQL command for SQLite; the commands that
// are the session's own (variables, options, transactions, MESSAGE,
// GRANT CONNECT) it runs itself.
#include <sqlite3.h>

#include "sqlany/engine/prepared_command.h"
#include "sqlany/engine/session.h"
#include "sqlany/engine/sqlite_values.h"

namespace sqlany {

// The caller's pointer is set only on success; on an error *out keeps what it held.
Status Session::Prepare(std::string_view sql, std::unique_ptr<Statement>* out) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  auto statement = std::make_unique<Statement>();
  Status s = PrepareInto(sql, true, statement.get());
  if (!s.ok()) return s;
  *out = std::move(statement);
  return Status::Ok();
}

// Tries the shape first, where literals are bound as values, and falls back to the plain text. On
// each route a kept statement is looked for before a new one is parsed and prepared.
Status Session::PrepareInto(std::string_view sql, bool keep, Statement* statement) {
  statement->sql_ = std::string(sql);
  if (options_.share_literals) {
    ShapeStatement(sql, &shape_);
  } else {
    // shape_ is a member that outlives the call, so the literals of an earlier text must not be
    // left in it.
    shape_.literals.clear();
  }
  // A shape already known to fail while its text prepares goes straight to the text route, which
  // saves a prepare that would fail again.
  if (shape_.shaped() && !unshaped_keys_.count(shape_.key)) {
    // Read before ReuseKept, which brings back only the commands and the SQLite statement: the
    // literal values belong to this text.
    statement->literals_.resize(shape_.literals.size());
    for (size_t i = 0; i < shape_.literals.size(); ++i)
      ReadLiteral(sql, shape_.literals[i], &statement->literals_[i]);
    if (ReuseKept(shape_.key, true, statement)) return Status::Ok();
    if (PrepareParsed(shape_.key, true, statement).ok()) {
      // Kept even when keep is false, because the same shape can serve texts with other literals.
      // The plain text below is kept only when the caller asks.
      Keep(shape_.key, true, *statement);
      return Status::Ok();
    }
    // SQLite takes no bound value where one of the literals stands: the
    // text goes as it is. Remembered only once the text itself prepares,
    // since a missing table fails either way.
    std::string key = std::move(shape_.key);
    // The text now holds its literals itself. Values left here would also be handed to RunPrepared
    // as inputs.
    statement->literals_.clear();
    Status s = PrepareParsed(sql, false, statement);
    if (!s.ok()) return s;
    // The whole set is dropped at the limit. A forgotten shape costs one more failed prepare
    // before it is remembered again.
    if (unshaped_keys_.size() >= kUnshapedKeys) unshaped_keys_.clear();
    unshaped_keys_.insert(std::move(key));
  } else {
    if (ReuseKept(sql, false, statement)) return Status::Ok();
    Status s = PrepareParsed(sql, false, statement);
    if (!s.ok()) return s;
  }
  if (keep) Keep(sql, false, *statement);
  return Status::Ok();
}

// Only a batch of exactly one kSql command is checked by SQLite here. Longer batches and other
// kinds are just parsed, so their errors appear when they run; a later command may well name a
// table that an earlier one creates.
Status Session::PrepareParsed(std::string_view text, bool marks, Statement* statement) {
  auto commands = std::make_shared<std::vector<Command>>(ParseBatch(text, marks));
  statement->commands_ = commands;
  // One slot for each command; an empty slot is filled by Acquire when a kSql command first runs.
  statement->prepared_.assign(commands->size(), nullptr);
  if (commands->empty()) return Status::Error(sqlcode::kInvalidStatement, "Invalid statement");
  if (commands->size() != 1 || (*commands)[0].kind != CommandKind::kSql) return Status::Ok();
  Request request(this);
  DetachStreams();
  // Checked by SQLite now, and kept for the first execution.
  auto prepared = std::make_shared<PreparedCommand>();
  Status s = TranslateFor((*commands)[0], prepared.get());
  if (!s.ok()) return s;
  // Counted before SQLite answers, so a prepare that SQLite refuses counts too. ReuseKept counts
  // its hits separately.
  ++prepare_counts_.prepared;
  if (int rc = prepared->statement.Prepare(db_.get(), prepared->translated.sql); rc != SQLITE_OK)
    return SqliteError(rc);
  statement->prepared_[0] = std::move(prepared);
  return Status::Ok();
}

Status Session::Execute(const Statement& statement, const std::vector<Value>& params,
                        ExecResult* result) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  // Too few values are refused before anything runs; surplus ones are accepted.
  if (static_cast<int>(params.size()) < statement.input_count())
    return Status::Error(sqlcode::kNotEnoughValues, "Not enough values for host variables");
  Request request(this);
  DetachStreams();
  return ExecuteCommands(statement, params, result);
}

// Runs the commands in order and stops at the first error. What earlier commands did is not undone
// here: their writes stay in the open transaction, or are committed if a COMMIT or a DDL command
// came after them.
Status Session::ExecuteCommands(const Statement& statement, const std::vector<Value>& params,
                                ExecResult* result) {
  *result = ExecResult();
  // Acquire indexes prepared_ by command number, so the slots must match the commands in number.
  statement.prepared_.resize(statement.commands_->size());
  for (size_t i = 0; i < statement.commands_->size(); ++i) {
    Status s = RunCommand(statement, i, params, result);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

// No values are passed on, so a text with input parameters fails in Execute. Execute opens its own
// Request inside this one, so requests have to nest.
Status Session::ExecuteImmediate(std::string_view sql, ExecResult* result) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  Request request(this);  // a cancel stops the prepare as well as the run
  Statement statement;
  Status s = PrepareInto(sql, false, &statement);
  if (!s.ok()) return s;
  return Execute(statement, {}, result);
}

Status Session::RunCommand(const Statement& statement, size_t index,
                           const std::vector<Value>& params, ExecResult* result) {
  const Command& command = (*statement.commands_)[index];
  if (debug_ && events_) {
    std::string text;
    if (!statement.literals_.empty()) {
      text = statement.sql_;  // its one command, with the literals where they stand
    } else {
      for (const Token& t : command.tokens) text += t.text;
    }
    events_->OnDebug(text);
  }
  switch (command.kind) {
    case CommandKind::kSql:
    case CommandKind::kDdl: {
      ResultSet rows;
      bool has_rows = false;
      int64_t changes = 0;
      Status s;
      if (command.kind == CommandKind::kSql) {
        // The lease has to last until RunPrepared returns, since that call steps the leased
        // statement.
        CommandLease lease;
        s = Acquire(statement, index, &lease);
        if (s.ok())
          s = RunPrepared(command.kind, lease.command(), Inputs{params, statement.literals_},
                          &rows, &has_rows, &changes);
      } else {
        s = RunSql(command, params, &rows, &has_rows, &changes);
      }
      if (!s.ok()) return s;
      // Rows are replaced only by a command that returns columns, while changes is overwritten by
      // each SQL or DDL command. A SELECT followed by an INSERT of 2 rows ends with the SELECT's
      // rows and changes 2.
      if (has_rows) {
        result->has_result = true;
        result->result = std::move(rows);
      }
      result->changes = changes;
      return s;
    }
    case CommandKind::kCreateVariable:
      return CreateVariable(command);
    case CommandKind::kDropVariable:
      return DropVariable(command);
    case CommandKind::kSetVariable:
      return SetVariable(command, params);
    case CommandKind::kSetOption:
      return SetOption(command);
    case CommandKind::kBeginTransaction:
      // The first write begins it: until then nothing is locked or held.
      return Status::Ok();
    case CommandKind::kCommit:
      // SQLite reports an error for COMMIT or ROLLBACK when no transaction is open, so without one
      // these do nothing and succeed.
      return InTransaction() ? ExecPlain("COMMIT") : Status::Ok();
    case CommandKind::kRollback:
      return InTransaction() ? ExecPlain("ROLLBACK") : Status::Ok();
    case CommandKind::kSavepoint: {
      // Outside a transaction SQLite would let the savepoint itself open one, and releasing it
      // would then commit. RunPrepared begins one only for kSql, so it is done here.
      Status s = BeginIfNeeded();
      if (!s.ok()) return s;
      bool has_rows = false;
      int64_t changes = 0;
      ResultSet rows;
      return RunSql(command, params, &rows, &has_rows, &changes);
    }
    case CommandKind::kMessage:
      return Message(command, params);
    case CommandKind::kGrantConnect:
      return GrantConnect(command);
    case CommandKind::kEmpty:
      return Status::Ok();
  }
  return Status::Error(sqlcode::kInvalidStatement, "Invalid statement");
}

// Translates and prepares for a single use, with nothing kept. It serves DDL, savepoints and the
// SELECT that Evaluate builds. No literals are passed, so the command must not have bindings
// marked is_literal.
Status Session::RunSql(const Command& command, const std::vector<Value>& params,
                       ResultSet* rows, bool* has_rows, int64_t* changes) {
  PreparedCommand prepared;
  Status s = TranslateFor(command, &prepared);
  if (!s.ok()) return s;
  // DDL ends the open transaction. This comes after the translation, so a command that cannot be
  // translated leaves the transaction open; if preparing or running fails later, the earlier work
  // is already committed.
  if (command.kind == CommandKind::kDdl && InTransaction()) {
    s = ExecPlain("COMMIT");
    if (!s.ok()) return s;
  }
  int rc = prepared.statement.Prepare(db_.get(), prepared.translated.sql);
  if (rc != SQLITE_OK) return SqliteError(rc);
  s = RunPrepared(command.kind, prepared, Inputs{params, {}}, rows, has_rows, changes);
  if (!s.ok()) return s;
  // Only after a DDL command that succeeded. LoadOwners raises names_generation_, so Fresh and
  // ReuseKept then turn down translations made before it.
  if (command.kind == CommandKind::kDdl) {
    prepared.statement.Finalize();  // done before the owners are read again
    LoadOwners();
  }
  return s;
}

// Each binding takes its value from a session variable, the text's literals or the caller's
// parameters. With copy false, those values must stay unchanged in memory until the statement is
// reset or finalised.
Status Session::BindParams(sqlite3_stmt* st, const std::vector<Binding>& bindings,
                           const Inputs& inputs, bool copy) {
  for (size_t i = 0; i < bindings.size(); ++i) {
    const Binding& b = bindings[i];
    // SQLite numbers parameters from 1, the bindings from 0.
    int index = static_cast<int>(i) + 1;
    const std::vector<Value>& values = b.is_literal ? inputs.literals : inputs.params;
    if (b.is_variable) {
      auto it = variables_.find(b.variable);
      // A variable that no longer exists is bound as NULL, not reported as an error.
      if (it == variables_.end()) {
        sqlite3_bind_null(st, index);
      } else {
        Bind(st, index, it->second.value, copy);
      }
    } else if (b.param < static_cast<int>(values.size())) {
      // b.param counts from 0: with two values, 0 and 1 are bound and 2 gives the error below.
      Bind(st, index, values[b.param], copy);
    } else {
      return Status::Error(sqlcode::kNotEnoughValues, "Not enough values for host variables");
    }
  }
  return Status::Ok();
}

Status Session::RunPrepared(CommandKind kind, PreparedCommand& prepared, const Inputs& inputs,
                            ResultSet* rows, bool* has_rows, int64_t* changes) {
  sqlite3_stmt* st = prepared.statement.get();
  if (!st) return Status::Ok();  // only a comment
  // Reset before this call returns (or finalised): the values may stay put.
  Status s = BindParams(st, prepared.translated.bindings, inputs, false);
  if (!s.ok()) return s;
  // Also decides the count at the end: sqlite3_changes64 still holds the last write's number after
  // a read, so a read reports 0 instead.
  bool writes = !sqlite3_stmt_readonly(st);
  // Must come before the first step, or SQLite would commit the write on its own. DDL is left out,
  // as RunSql has just ended its transaction.
  if (writes && kind == CommandKind::kSql) {
    s = BeginIfNeeded();
    if (!s.ok()) return s;
  }
  int columns = sqlite3_column_count(st);
  rows->rows = RowStore(columns);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) rows->rows.AppendFrom(st);
  // Rows read before the error stay in rows, but RunCommand returns without passing them on.
  if (rc != SQLITE_DONE) return SqliteError(rc);
  // Tests columns, not rows: a SELECT that finds nothing still gives a result with its column
  // descriptions.
  if (columns > 0) {
    *has_rows = true;
    rows->columns = ColumnsOf(st, prepared.translated, &rows->rows);
  }
  *changes = writes ? sqlite3_changes64(db_.get()) : 0;
  return Status::Ok();
}

// Runs the expression list as a SELECT and returns its first row, one value per expression.
// first_param is the position in params of the expression's first parameter. If no row comes back,
// values is empty.
Status Session::Evaluate(const std::vector<Token>& expression, int first_param,
                         const std::vector<Value>& params, std::vector<Value>* values) {
  Command select = SelectOf(expression, first_param);
  ResultSet rows;
  bool has_rows = false;
  int64_t changes = 0;
  Status s = RunSql(select, params, &rows, &has_rows, &changes);
  if (!s.ok()) return s;
  values->clear();
  if (!rows.rows.empty()) *values = rows.rows.Row(0);
  return Status::Ok();
}

}  // namespace sqlany
