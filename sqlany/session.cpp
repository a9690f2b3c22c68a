/*
 * Runs SQL batches on one SQLite database for one logged-in connection. Open hands out a session
 * only after Setup has opened the file and checked both it and the login. Execute passes the
 * parsed commands in turn to RunCommand, which sends SQL and DDL through RunSql (translate,
 * compile, bind, step, copy the rows) and handles variables, options, messages and grants itself.
 * Writes open a transaction that lasts until a commit, a rollback or a DDL command. SQLite
 * failures become status codes in SqliteError, and Cancel stops a running statement through
 * cancel_ and the progress handler.
 */
#include "sqlany/session.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "sqlany/database_file.h"
#include "sqlany/sqlite_values.h"

namespace sqlany {
namespace {

// Atomic, so that sessions opened on different threads at once still get different numbers.
std::atomic<int> g_next_connection_number{1};

// "prefix: rest" -> rest, or "" when text does not start with prefix.
std::string After(const std::string& text, const std::string& prefix) {
  if (text.compare(0, prefix.size(), prefix) != 0) return std::string();
  return text.substr(prefix.size());
}

// Takes the whole text or nothing: "12" gives 12, while "12a", "" and a number outside 64 bits
// give false and leave *out alone.
bool ParseInteger(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // errno catches a number out of range, for which strtoll returns a clamped value. The test of
  // *end catches trailing characters and text with no digits at all.
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool ParseReal(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// A value as a variable of the declared type holds it.
Status Coerce(const std::string& declared, const Value& in, Value* out) {
  // The type is matched by substring, so the order of the tests matters: "varbinary" stops at
  // binary, "long varchar" at char, "timestamp" at time, "bigint" at int. Only "bit" must match
  // whole. A type that matches none, such as "decimal", keeps the value as it came.
  std::string t = ToLower(declared);
  if (in.IsNull()) {
    *out = in;
    return Status::Ok();
  }
  if (Contains(t, "binary") || Contains(t, "image") || Contains(t, "blob")) {
    *out = Value::Blob(in.AsText());
  } else if (Contains(t, "char") || Contains(t, "text") || Contains(t, "date") ||
             Contains(t, "time")) {
    *out = Value::Text(in.AsText());
  } else if (Contains(t, "int") || t == "bit") {
    // A real loses its fraction toward zero (2.9 gives 2, -2.9 gives -2), but a text must be a
    // whole integer, so '2.9' is a conversion error. On an error *out is not written, and a
    // variable keeps its old value.
    int64_t v = 0;
    if (in.kind == Value::Kind::kInteger) {
      *out = in;
    } else if (in.kind == Value::Kind::kReal) {
      *out = Value::Integer(static_cast<int64_t>(in.real));
    } else if (ParseInteger(in.bytes, &v)) {
      *out = Value::Integer(v);
    } else {
      return Status::Error(sqlcode::kConversionError,
                           "Cannot convert '" + in.bytes + "' to a " + declared);
    }
  } else if (Contains(t, "double") || Contains(t, "float") || Contains(t, "real")) {
    double v = 0;
    if (in.kind == Value::Kind::kInteger) {
      *out = Value::Real(static_cast<double>(in.integer));
    } else if (in.kind == Value::Kind::kReal) {
      *out = in;
    } else if (ParseReal(in.bytes, &v)) {
      *out = Value::Real(v);
    } else {
      return Status::Error(sqlcode::kConversionError,
                           "Cannot convert '" + in.bytes + "' to a " + declared);
    }
  } else {
    *out = in;
  }
  return Status::Ok();
}

// Joins the tokens from index from on with one space between them: char, (, 10 and ) become "char
// ( 10 )". Coerce searches the result for words, so the extra spaces do no harm.
std::string TokensText(const std::vector<const Token*>& sig, size_t from) {
  std::string text;
  for (size_t i = from; i < sig.size(); ++i) {
    if (!text.empty()) text += " ";
    text += sig[i]->text;
  }
  return text;
}

// Formats now in local time. strftime has no field for fractions of a second, so the milliseconds
// are appended separately: 7 ms becomes ".007".
std::string FormatTime(std::chrono::system_clock::time_point now, const char* pattern,
                       bool millis) {
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, pattern, &local);
  std::string text = buf;
  if (millis) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
              1000;
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms.count()));
    text += frac;
  }
  return text;
}

}  // namespace

Status Session::Open(const ConnectParams& params, const SessionOptions& options,
                     std::unique_ptr<Session>* out) {
  // On a failure the unique_ptr destroys the half-built session, which closes whatever handle
  // Setup had opened, and *out stays as it was.
  std::unique_ptr<Session> session(new Session());
  Status s = session->Setup(params, options);
  if (!s.ok()) return s;
  *out = std::move(session);
  return Status::Ok();
}

Status Session::Setup(const ConnectParams& params, const SessionOptions& options) {
  options_ = options;
  if (params.database_file.empty())
    return Status::Error(sqlcode::kServerNotFound, "Database server not found");
  // The file is looked at before SQLite opens it, so that a missing file and a path that is no
  // regular file get different codes.
  struct stat st {};
  if (::stat(params.database_file.c_str(), &st) != 0)
    return Status::Error(sqlcode::kDatabaseNotFound, "Specified database not found");
  if (!S_ISREG(st.st_mode))
    return Status::Error(sqlcode::kDatabaseInvalid, "Specified database is invalid");
  // Without SQLITE_OPEN_CREATE: a connect never makes a file.
  int rc = sqlite3_open_v2(params.database_file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  // sqlite3_open_v2 can set db_ even when it fails, so the handle is left for the destructor to
  // close.
  if (rc != SQLITE_OK)
    return Status::Error(sqlcode::kDatabaseInvalid, "Specified database is invalid");
  // SqliteError needs the extended codes: without them a primary key, a unique and a NOT NULL
  // violation would all arrive as plain SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(db_, 1);
  // Turns off SQLite's fallback of reading an unknown double-quoted name as a string, so a
  // misspelled "column" is an error and not a constant text.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_busy_timeout(db_, options_.busy_timeout_ms);
  Status s = CheckDatabase(db_);
  if (!s.ok()) return s;
  s = CheckLogin(db_, params.user, params.password, &is_dba_);
  if (!s.ok()) return s;
  user_ = params.user;
  connection_name_ = params.connection_name;
  debug_ = params.debug;
  // Taken after the login check, so a refused login uses up no number.
  number_ = g_next_connection_number++;
  s = ExecPlain(
      "PRAGMA foreign_keys=ON;"
      "CREATE TEMP VIEW sysinfo AS SELECT * FROM main.sa_sysinfo;"
      "CREATE TEMP VIEW dummy AS SELECT 0 AS dummy_col;");
  if (!s.ok()) return s;
  // SQLite keeps this as a raw pointer for the functions and the progress handler, so the session
  // must stay at one address for as long as db_ is open.
  sqlite3_create_function(db_, "connection_property", 1, SQLITE_UTF8, this, PropertyThunk,
                          nullptr, nullptr);
  for (const char* fn : {"getdate", "now"})
    sqlite3_create_function(db_, fn, 0, SQLITE_UTF8, this, DateThunk, nullptr, nullptr);
  sqlite3_create_function(db_, "today", 0, SQLITE_UTF8, this, TodayThunk, nullptr, nullptr);
  sqlite3_create_function(db_, "curtime", 0, SQLITE_UTF8, this, TimeThunk, nullptr, nullptr);
  // Calls OnProgress about every 1000 virtual machine steps, which is how a long statement notices
  // cancel_ and reports that it is still waiting.
  sqlite3_progress_handler(db_, 1000, ProgressThunk, this);
  LoadOwners();
  return Status::Ok();
}

Session::~Session() {
  // Cancel takes the same lock, so sqlite3_interrupt can't run on a handle that is being closed.
  std::lock_guard<std::mutex> lock(cancel_mu_);
  // sqlite3_close_v2 rolls back an open transaction.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Rebuilds the set from nothing, so removed users drop out. The names are kept in lower case and
// IsOwner compares exactly, so it must be asked in lower case.
void Session::LoadOwners() {
  owners_ = {"sys", "dbo"};
  for (const std::string& name : UserNames(db_)) owners_.insert(ToLower(name));
}

// Meant to be called while another thread runs a statement. Returns false, with nothing changed,
// when nothing is running or the database is closed.
bool Session::Cancel() {
  std::lock_guard<std::mutex> lock(cancel_mu_);
  if (!running_ || !db_) return false;
  // Set before the interrupt, so that when the statement fails SqliteError already sees the flag
  // and reports an interruption whatever code SQLite gave.
  cancel_ = true;
  sqlite3_interrupt(db_);
  return true;
}

int Session::ProgressThunk(void* self) { return static_cast<Session*>(self)->OnProgress(); }

// A non-zero return makes SQLite stop the statement. OnWait is called at most once per
// wait_interval, however often SQLite calls in.
int Session::OnProgress() {
  if (cancel_) return 1;
  auto now = std::chrono::steady_clock::now();
  if (now - last_wait_ >= options_.wait_interval) {
    last_wait_ = now;
    if (events_) events_->OnWait();
  }
  // Read again because the flag may have been set while OnWait ran; the statement then ends now
  // and not 1000 steps later.
  return cancel_ ? 1 : 0;
}

// Asks SQLite instead of keeping a flag, so the answer stays right when SQLite rolls a transaction
// back by itself after an error.
bool Session::InTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

Status Session::ExecPlain(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::Ok() : SqliteError(rc);
}

Status Session::BeginIfNeeded() {
  if (InTransaction()) return Status::Ok();
  // IMMEDIATE takes the write lock at once, so a conflict with another connection shows up here,
  // before the statement has done any work, and not halfway through the transaction.
  return ExecPlain("BEGIN IMMEDIATE");
}

// Must run before another SQLite call on db_, because the message belongs to the latest failure.
// The tests go from special to general: interruption, locks and a lost database first, then the
// exact constraint codes, then the message text.
Status Session::SqliteError(int rc) {
  std::string msg = sqlite3_errmsg(db_);
  // The low byte of an extended code is the primary one: SQLITE_CONSTRAINT_UNIQUE, 2067, gives 19,
  // SQLITE_CONSTRAINT.
  int primary = rc & 0xff;
  if (primary == SQLITE_INTERRUPT || cancel_)
    return Status::Error(sqlcode::kInterrupted, "Statement interrupted by user");
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return Status::Error(sqlcode::kLocked,
                         "User '" + user_ + "' could not lock the database: another "
                         "connection holds it (blocking time-out reached)");
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR) {
    // The listener hears of the loss once. From then on dropped_ makes Prepare, Execute, Commit
    // and Rollback refuse at their start.
    if (!dropped_) {
      dropped_ = true;
      if (events_) events_->OnDropped();
    }
    return Status::Error(-308, "Connection was terminated: " + msg);
  }
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_ROWID) {
    // SQLite names the key as table.column, so "UNIQUE constraint failed: customer.id" gives
    // "customer". With several columns the first dot still ends the table name.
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
    // "customer.name" splits into table and column. With no dot, dot is npos and dot + 1 wraps to
    // 0, so the whole text becomes the column and the table stays empty.
    size_t dot = col.find('.');
    std::string table = dot == std::string::npos ? "" : col.substr(0, dot);
    return Status::Error(sqlcode::kNullNotAllowed,
                         "Column '" + col.substr(dot + 1) + "' in table '" + table +
                             "' cannot be NULL");
  }
  if (rc == SQLITE_CONSTRAINT_FOREIGNKEY)
    return Status::Error(sqlcode::kForeignKey, "No primary key value for foreign key");
  // Takes the constraints not matched above, such as CHECK. It compares the primary code, so
  // placed earlier it would swallow the specific ones.
  if (primary == SQLITE_CONSTRAINT)
    return Status::Error(sqlcode::kCheckFailed, "Constraint violated: " + msg);
  // These errors share the plain SQLITE_ERROR code, so only the message text tells them apart. An
  // empty result from After means that the prefix did not match.
  if (std::string t = After(msg, "no such table: "); !t.empty())
    return Status::Error(sqlcode::kTableNotFound, "Table '" + t + "' not found");
  if (std::string c = After(msg, "no such column: "); !c.empty())
    return Status::Error(sqlcode::kColumnNotFound, "Column '" + c + "' not found");
  // From the message near "FORM": syntax error, After leaves FORM": syntax error, and the cut at
  // the next quote leaves FORM.
  if (std::string near = After(msg, "near \""); !near.empty())
    return Status::Error(sqlcode::kSyntaxError,
                         "Syntax error near '" + near.substr(0, near.find('"')) + "'");
  if (msg == "incomplete input")
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'end of line'");
  return Status::Error(sqlcode::kRuntimeError, "Run time SQL error -- " + msg);
}

Status Session::Prepare(std::string_view sql, std::unique_ptr<Statement>* out) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  auto statement = std::make_unique<Statement>();
  statement->sql_ = std::string(sql);
  statement->commands_ = ParseBatch(sql);
  if (statement->commands_.empty())
    return Status::Error(sqlcode::kInvalidStatement, "Invalid statement");
  // A single SQL command is compiled once just to report its errors early, and the result is
  // thrown away; RunSql translates and compiles again on every execution. Batches and DDL are not
  // tried here, so their SQL errors first appear in Execute.
  if (statement->commands_.size() == 1 && statement->commands_[0].kind == CommandKind::kSql) {
    Request request(this);
    TranslatedSql translated = Translate(statement->commands_[0], *this);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, translated.sql.c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) return SqliteError(rc);
  }
  *out = std::move(statement);
  return Status::Ok();
}

// Compiles but never steps, so it has no values to judge types by. An expression with no known
// type is described with the default type here, while Execute may derive another one from the
// rows. A batch or a command that is not plain SQL gives no columns and no error.
Status Session::DescribeOutput(const Statement& statement, std::vector<Column>* columns) {
  columns->clear();
  if (statement.commands_.size() != 1 || statement.commands_[0].kind != CommandKind::kSql)
    return Status::Ok();
  TranslatedSql translated = Translate(statement.commands_[0], *this);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, translated.sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return SqliteError(rc);
  }
  *columns = ColumnsOf(st, translated, nullptr);
  sqlite3_finalize(st);
  return Status::Ok();
}

std::vector<Column> Session::ColumnsOf(sqlite3_stmt* st, const TranslatedSql& translated,
                                       const std::vector<std::vector<Value>>* rows) const {
  int count = sqlite3_column_count(st);
  std::vector<Column> columns(count);
  // The select items line up with the columns only when the counts agree. A single * that expands
  // to five columns would otherwise give its type to the wrong column.
  bool items_match = static_cast<int>(translated.item_types.size()) == count;
  for (int i = 0; i < count; ++i) {
    Column& c = columns[i];
    const char* name = sqlite3_column_name(st, i);
    c.name = name ? name : "";
    const char* decl = sqlite3_column_decltype(st, i);
    // Sources of the type, best first: the declared type of the table column, the type found in
    // translation, the values of the rows, and last the default. SQLite returns a null declaration
    // for an expression.
    bool typed = decl && TypeFromDeclaration(decl, &c.type);
    if (!typed && items_match && !translated.item_types[i].empty())
      typed = TypeFromDeclaration(translated.item_types[i], &c.type);
    if (!typed && rows) {
      std::vector<const Value*> values;
      for (const auto& row : *rows) values.push_back(&row[i]);
      c.type = TypeFromValues(values);
      typed = true;
    }
    if (!typed) c.type = ColumnType{448, kDefaultVarcharLength};
    const char* db_name = sqlite3_column_database_name(st, i);
    const char* table = sqlite3_column_table_name(st, i);
    const char* origin = sqlite3_column_origin_name(st, i);
    int not_null = 0, primary = 0, autoinc = 0;
    // Only a column that comes straight from a table has an origin to look up. Others keep the
    // nullable that Column starts with.
    if (db_name && table && origin &&
        sqlite3_table_column_metadata(db_, db_name, table, origin, nullptr, nullptr, &not_null,
                                      &primary, &autoinc) == SQLITE_OK)
      c.nullable = !(not_null || primary);
  }
  return columns;
}

Status Session::Execute(const Statement& statement, const std::vector<Value>& params,
                        ExecResult* result) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  // Checked before anything runs, so a short list can't leave a batch half done. Surplus values
  // are accepted.
  if (static_cast<int>(params.size()) < statement.input_count())
    return Status::Error(sqlcode::kNotEnoughValues, "Not enough values for host variables");
  Request request(this);
  *result = ExecResult();
  // Stops at the first failure. What earlier commands wrote stays in the open transaction for the
  // caller to commit or roll back.
  for (const Command& command : statement.commands_) {
    Status s = RunCommand(command, params, result);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

// Skips the trial compile of Prepare. Since it passes no values, a statement with parameters fails
// in Execute.
Status Session::ExecuteImmediate(std::string_view sql, ExecResult* result) {
  std::unique_ptr<Statement> statement(new Statement());
  statement->sql_ = std::string(sql);
  statement->commands_ = ParseBatch(sql);
  if (statement->commands_.empty())
    return Status::Error(sqlcode::kInvalidStatement, "Invalid statement");
  return Execute(*statement, {}, result);
}

Status Session::Commit() {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  Request request(this);
  // SQLite reports an error for COMMIT outside a transaction, so with nothing open this simply
  // succeeds.
  return InTransaction() ? ExecPlain("COMMIT") : Status::Ok();
}

Status Session::Rollback() {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  Request request(this);
  return InTransaction() ? ExecPlain("ROLLBACK") : Status::Ok();
}

Status Session::RunCommand(const Command& command, const std::vector<Value>& params,
                           ExecResult* result) {
  if (debug_ && events_) {
    std::string text;
    for (const Token& t : command.tokens) text += t.text;
    events_->OnDebug(text);
  }
  switch (command.kind) {
    case CommandKind::kSql:
    case CommandKind::kDdl: {
      ResultSet rows;
      bool has_rows = false;
      int64_t changes = 0;
      Status s = RunSql(command, params, &rows, &has_rows, &changes);
      if (!s.ok()) return s;
      // All commands of a batch share one result. A command without rows leaves an earlier result
      // set in place, but the change count is always the latest: a SELECT then an UPDATE give the
      // rows of the first and the count of the second.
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
      return BeginIfNeeded();
    case CommandKind::kCommit:
      return InTransaction() ? ExecPlain("COMMIT") : Status::Ok();
    case CommandKind::kRollback:
      return InTransaction() ? ExecPlain("ROLLBACK") : Status::Ok();
    case CommandKind::kSavepoint: {
      // Outside a transaction SAVEPOINT would start one of its own in SQLite, which ends when that
      // savepoint is released. RunSql begins transactions only for kSql, so it has to be done
      // here.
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

Status Session::RunSql(const Command& command, const std::vector<Value>& params,
                       ResultSet* rows, bool* has_rows, int64_t* changes) {
  TranslatedSql translated = Translate(command, *this);
  // DDL ends the open transaction and then runs outside one, as the begin further down is for kSql
  // alone. The earlier work stays committed even when the DDL then fails to compile.
  if (command.kind == CommandKind::kDdl && InTransaction()) {
    Status s = ExecPlain("COMMIT");
    if (!s.ok()) return s;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, translated.sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return SqliteError(rc);
  }
  if (!st) return Status::Ok();  // only a comment
  // Binding i belongs to SQLite parameter i + 1, as SQLite counts from 1. Variables are read now,
  // at execution, and one that no longer exists binds NULL. Positions in params count over the
  // whole batch, not per command.
  for (size_t i = 0; i < translated.bindings.size(); ++i) {
    const Binding& b = translated.bindings[i];
    int index = static_cast<int>(i) + 1;
    if (b.is_variable) {
      auto it = variables_.find(b.variable);
      Bind(st, index, it == variables_.end() ? Value::Null() : it->second.value);
    } else if (b.param < static_cast<int>(params.size())) {
      Bind(st, index, params[b.param]);
    } else {
      // Each way out after a successful compile must finalize st, or the statement would keep the
      // connection's resources after the session closes it.
      sqlite3_finalize(st);
      return Status::Error(sqlcode::kNotEnoughValues, "Not enough values for host variables");
    }
  }
  // Reads start no transaction and so take no write lock. The flag also settles the change count:
  // sqlite3_changes64 still holds the number of an earlier write, so a read must report 0 itself.
  bool writes = !sqlite3_stmt_readonly(st);
  if (writes && command.kind == CommandKind::kSql) {
    Status s = BeginIfNeeded();
    if (!s.ok()) {
      sqlite3_finalize(st);
      return s;
    }
  }
  int columns = sqlite3_column_count(st);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    // Values are copied out of the statement here, because SQLite may overwrite its column memory
    // at the next step. The whole result is held in memory.
    std::vector<Value> row(columns);
    for (int i = 0; i < columns; ++i) row[i] = ReadColumn(st, i);
    rows->rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    // Before the finalize, so that the message is read while it still belongs to this failure.
    Status s = SqliteError(rc);
    sqlite3_finalize(st);
    return s;
  }
  // Judged by columns and not by rows, so a SELECT that finds nothing still has a result with
  // described columns. ColumnsOf needs st alive, and all the rows read if it is to derive types
  // from them.
  if (columns > 0) {
    *has_rows = true;
    rows->columns = ColumnsOf(st, translated, &rows->rows);
  }
  *changes = writes ? sqlite3_changes64(db_) : 0;
  sqlite3_finalize(st);
  if (command.kind == CommandKind::kDdl) LoadOwners();
  return Status::Ok();
}

Status Session::Evaluate(const std::vector<Token>& expression, int first_param,
                         const std::vector<Value>& params, std::vector<Value>* values) {
  // Wrapping the expression in a SELECT lets RunSql bind variables and parameters as for any
  // statement. Only the first row counts; with no row, values ends up empty and the caller has to
  // check for that.
  Command select = SelectOf(expression, first_param);
  ResultSet rows;
  bool has_rows = false;
  int64_t changes = 0;
  Status s = RunSql(select, params, &rows, &has_rows, &changes);
  if (!s.ok()) return s;
  values->clear();
  if (!rows.rows.empty()) *values = rows.rows[0];
  return Status::Ok();
}

// CREATE VARIABLE name type
Status Session::CreateVariable(const Command& command) {
  std::vector<const Token*> sig = SignificantTokens(command);
  // The words are CREATE, VARIABLE, the name and at least one word of type. The variable lives in
  // the session and not in the database, so a rollback does not remove it.
  if (sig.size() < 4) return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'VARIABLE'");
  std::string name = ToLower(UnquoteName(*sig[2]));
  if (variables_.count(name))
    return Status::Error(sqlcode::kVariableExists,
                         "There is already a variable named '" + sig[2]->text + "'");
  variables_[name] = Variable{TokensText(sig, 3), Value::Null()};
  return Status::Ok();
}

Status Session::DropVariable(const Command& command) {
  std::vector<const Token*> sig = SignificantTokens(command);
  if (sig.size() != 3) return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'VARIABLE'");
  std::string name = ToLower(UnquoteName(*sig[2]));
  if (variables_.erase(name) == 0)
    return Status::Error(sqlcode::kVariableNotFound, "Variable '" + sig[2]->text + "' not found");
  return Status::Ok();
}

// SET name = expression
Status Session::SetVariable(const Command& command, const std::vector<Value>& params) {
  size_t name_at = 0, eq_at = 0;
  int params_before = 0;
  // seen counts significant tokens while i counts all of them, because the expression is later cut
  // from the full list. The name is the second significant token and the = the third.
  for (size_t i = 0, seen = 0; i < command.tokens.size(); ++i) {
    const Token& t = command.tokens[i];
    if (!t.Significant()) continue;
    if (seen == 1) name_at = i;
    if (seen == 2) eq_at = i;
    if (t.kind == TokenKind::kParam) ++params_before;
    if (++seen == 3) break;
  }
  // Index 0 can't be the third token, so 0 means that none was found.
  if (eq_at == 0 || !command.tokens[eq_at].IsSymbol("="))
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'SET'");
  std::string name = ToLower(UnquoteName(command.tokens[name_at]));
  auto it = variables_.find(name);
  if (it == variables_.end())
    return Status::Error(sqlcode::kVariableNotFound,
                         "Variable '" + command.tokens[name_at].text + "' not found");
  std::vector<Token> expression(command.tokens.begin() + eq_at + 1, command.tokens.end());
  std::vector<Value> values;
  // The expression's parameters are numbered after those already passed: with first_param 2 and
  // none before the =, numbering starts at 2.
  Status s = Evaluate(expression, command.first_param + params_before, params, &values);
  if (!s.ok()) return s;
  // An expression without a row gives no value, and "1, 2" gives two; both are refused. The old
  // value is replaced only after the evaluation, so SET n = n + 1 reads the old n.
  if (values.size() != 1) return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'SET'");
  return Coerce(it->second.type, values[0], &it->second.value);
}

// SET [TEMPORARY] OPTION [owner.]name = value
Status Session::SetOption(const Command& command) {
  std::vector<const Token*> sig = SignificantTokens(command);
  // Finds the name's position. In SET TEMPORARY OPTION PUBLIC.blocking = 'Off', i starts at 3,
  // moves past the owner to 5, the = is at 6 and the string at 7. The owner is dropped: the option
  // is stored for this session either way.
  size_t i = sig[1]->IsWord("temporary") ? 3 : 2;
  if (i + 1 < sig.size() && sig[i + 1]->IsSymbol(".")) i += 2;  // PUBLIC.name
  if (i + 1 >= sig.size() || !sig[i + 1]->IsSymbol("="))
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'OPTION'");
  std::string name = ToLower(UnquoteName(*sig[i]));
  std::string value;
  if (i + 3 == sig.size() && sig[i + 2]->kind == TokenKind::kString) {
    value = UnquoteString(sig[i + 2]->text);
  } else {
    // Anything but a single string is joined without spaces, so the tokens - and 1 give "-1".
    for (size_t j = i + 2; j < sig.size(); ++j) value += sig[j]->text;
  }
  // An empty value removes the option, and Property then falls back to its built-in answer.
  if (value.empty()) {
    session_options_.erase(name);
  } else {
    session_options_[name] = value;
  }
  // Either option recomputes the wait from both, so the order in which they are set does not
  // matter. The configured time is also the upper limit: with 5000 configured, 200 gives 200 and
  // 60000 gives 5000. Blocking off wins over both and makes a conflict fail at once.
  if (name == "blocking_timeout" || name == "blocking") {
    int ms = options_.busy_timeout_ms;
    std::string blocking = ToLower(Option("blocking"));
    int64_t timeout = 0;
    if (ParseInteger(Option("blocking_timeout"), &timeout) && timeout > 0)
      ms = static_cast<int>(std::min<int64_t>(timeout, options_.busy_timeout_ms));
    if (blocking == "off" || blocking == "0") ms = 0;
    sqlite3_busy_timeout(db_, ms);
  }
  return Status::Ok();
}

// MESSAGE expr [, expr ...] [TYPE INFO|WARNING|ACTION|STATUS] [TO CLIENT|CONSOLE|LOG]
Status Session::Message(const Command& command, const std::vector<Value>& params) {
  std::vector<Token> expression;
  int type = 0;
  bool to_client = false;
  bool in_expression = false;
  // Only a TYPE or TO outside parentheses ends the expression; inside them the word belongs to a
  // call or a subquery.
  int depth = 0;
  for (size_t i = 0; i < command.tokens.size(); ++i) {
    const Token& t = command.tokens[i];
    if (!in_expression) {
      if (t.IsWord("message")) in_expression = true;
      continue;
    }
    if (t.IsSymbol("(")) ++depth;
    if (t.IsSymbol(")")) --depth;
    if (depth == 0 && t.IsWord("type")) {
      in_expression = false;
      // Scans to the end of the command, so a TO CLIENT that follows the TYPE is found here as
      // well.
      for (size_t j = i + 1; j < command.tokens.size(); ++j) {
        const Token& k = command.tokens[j];
        if (k.IsWord("warning")) type = 1;
        if (k.IsWord("action")) type = 2;
        if (k.IsWord("status")) type = 3;
        if (k.IsWord("client")) to_client = true;
      }
      break;
    }
    if (depth == 0 && t.IsWord("to")) {
      for (size_t j = i + 1; j < command.tokens.size(); ++j)
        if (command.tokens[j].IsWord("client")) to_client = true;
      break;
    }
    expression.push_back(t);
  }
  std::vector<Value> values;
  // Evaluated before the test for the client, so a faulty expression is an error even when the
  // message goes nowhere.
  Status s = Evaluate(expression, command.first_param, params, &values);
  if (!s.ok()) return s;
  if (!to_client) return Status::Ok();  // console and log messages have no reader here
  std::string text;
  // The expressions are joined without a separator: 'Row ' and 5 give "Row 5".
  for (const Value& v : values) text += v.AsText();
  if (events_) events_->OnMessage(type, text);
  return Status::Ok();
}

// GRANT CONNECT TO name [IDENTIFIED BY password]; DBA authority needed.
Status Session::GrantConnect(const Command& command) {
  if (!is_dba_)
    return Status::Error(sqlcode::kPermissionDenied,
                         "Permission denied: you do not have permission to grant connect");
  std::vector<const Token*> sig = SignificantTokens(command);
  if (sig.size() < 4 || !sig[2]->IsWord("to"))
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'CONNECT'");
  std::string user = UnquoteName(*sig[3]);
  std::string password;
  // Only two lengths are valid: four tokens without a password clause, seven with it. The password
  // may be a quoted string or a plain name.
  if (sig.size() == 7 && sig[4]->IsWord("identified") && sig[5]->IsWord("by")) {
    password = sig[6]->kind == TokenKind::kString ? UnquoteString(sig[6]->text)
                                                  : UnquoteName(*sig[6]);
  } else if (sig.size() != 4) {
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'IDENTIFIED'");
  }
  Status s = StoreUser(db_, user, password, false, kDefaultHashIterations);
  // Lets IsOwner know the new name from the next translation on.
  if (s.ok()) LoadOwners();
  return s;
}

// An empty string means that the option is not set; SetOption never stores one.
std::string Session::Option(const std::string& name) const {
  auto it = session_options_.find(ToLower(name));
  return it == session_options_.end() ? std::string() : it->second;
}

Value Session::Property(const std::string& name) const {
  std::string key = ToLower(name);
  // Looked up first, so a value given by SET OPTION hides the fixed answer below: row_counts is
  // "Off" until it is set. Option values come back as text, and an unknown name gives NULL.
  std::string option = Option(key);
  if (!option.empty()) return Value::Text(option);
  if (key == "row_counts") return Value::Text("Off");
  if (key == "chained") return Value::Text("On");
  if (key == "blocking") return Value::Text("On");
  if (key == "name") return Value::Text(connection_name_);
  if (key == "userid") return Value::Text(user_);
  if (key == "number") return Value::Integer(number_);
  if (key == "isolation_level") return Value::Text("0");
  return Value::Null();
}

void Session::PropertyThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* self = static_cast<Session*>(sqlite3_user_data(ctx));
  // A null pointer here stands for an SQL NULL argument, which gives a NULL result.
  const unsigned char* name = sqlite3_value_text(argv[0]);
  Value v = name ? self->Property(reinterpret_cast<const char*>(name)) : Value::Null();
  if (v.kind == Value::Kind::kInteger) {
    sqlite3_result_int64(ctx, v.integer);
  } else if (v.kind == Value::Kind::kText) {
    // SQLITE_TRANSIENT makes SQLite copy the text; v is gone when this function returns.
    sqlite3_result_text(ctx, v.bytes.c_str(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_result_null(ctx);
  }
}

void Session::DateThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* self = static_cast<Session*>(sqlite3_user_data(ctx));
  // The clock is read at each call, so rows of one statement can carry different times.
  std::string text = FormatTime(self->options_.clock(), "%Y-%m-%d %H:%M:%S", true);
  sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Session::TodayThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* self = static_cast<Session*>(sqlite3_user_data(ctx));
  std::string text = FormatTime(self->options_.clock(), "%Y-%m-%d", false);
  sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Session::TimeThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* self = static_cast<Session*>(sqlite3_user_data(ctx));
  std::string text = FormatTime(self->options_.clock(), "%H:%M:%S", true);
  sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Variables are stored under lower-case names and compared exactly, so name must already be in
// lower case; the same holds for VariableType.
bool Session::IsVariable(const std::string& name) const { return variables_.count(name) > 0; }

std::string Session::VariableType(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? std::string() : it->second.type;
}

bool Session::IsOwner(const std::string& name) const { return owners_.count(name) > 0; }

bool Session::IsTable(const std::string& name) const {
  sqlite3_stmt* st = nullptr;
  // The temporary schema is searched too, so the views sysinfo and dummy count as tables. The
  // number in ?1 lets one bind serve both halves.
  const char* sql =
      "SELECT 1 FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE "
      "UNION ALL SELECT 1 FROM sqlite_temp_schema WHERE type IN ('table','view') AND name = ?1 "
      "COLLATE NOCASE";
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    // A failed compile reads as "no such table"; the caller gets no error.
    return false;
  }
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  bool found = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return found;
}

}  // namespace sqlany
