// One database connection of the engine: the file from the connection
// parameters, the login, the connection's variables and options, chained
// transactions, statements and their results, cursors, and cancelling.
//
// Transactions are chained: the first statement that writes (or a
// SAVEPOINT) opens a transaction (BEGIN IMMEDIATE, waiting at most the
// blocking time-out for other writers) that lasts until COMMIT or
// ROLLBACK; BEGIN TRANSACTION itself takes no lock. Reads outside a
// transaction hold no snapshot: each sees the rows committed when it runs,
// and none waits for a writer (the file is in WAL mode). So a connection
// that began a transaction and waits for something before its first write
// keeps no other writer waiting, and their commits meanwhile never make
// that first write fail. DDL commits what is pending and runs on its own.
// Disconnecting rolls back.
//
// A session is used by one thread at a time; only Cancel may be called
// from any thread while a request runs.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite_handles.h"
#include "sqlany/engine/column_types.h"
#include "sqlany/engine/connect_string.h"
#include "sqlany/engine/cursor_rows.h"
#include "sqlany/engine/dialect.h"
#include "sqlany/engine/literal_shape.h"
#include "sqlany/engine/row_store.h"
#include "sqlany/engine/status.h"
#include "sqlany/engine/value.h"
#include "vcl/Mutex.h"

namespace sqlany {

// What a session reports while it works; called on the thread of the
// request, with no lock held.
class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  virtual void OnWait() {}  // about every 100 ms of a long request
  // type: 0 info, 1 warning, 2 action, 3 status
  virtual void OnMessage(int type, const std::string& text) {}
  virtual void OnDebug(const std::string& text) {}  // with debug=yes only
  virtual void OnDropped() {}  // the file became unusable
};

struct ResultSet {
  std::vector<Column> columns;
  RowStore rows;
};

struct ExecResult {
  bool has_result = false;  // the last command that gives columns did
  ResultSet result;
  int64_t changes = 0;      // rows changed by the last data change
};

// The one base table a cursor's query reads, which changes through the
// cursor write. A query over a join, a view without a single base table,
// or no table at all has none.
struct CursorTable {
  std::string database;  // schema: "main" or "temp"
  std::string table;
  // Per result column: the table column it shows, "" for an expression.
  std::vector<std::string> columns;
  // Result columns that hold the table's primary key; empty when the table
  // has none or a key column is not among the results (then the cursor can
  // insert but cannot find its current row to update or delete it).
  std::vector<int> key;
  std::string rowid;  // the name that reaches the row id ("rowid", "oid", ...)
};

// One value per result column for a change through a cursor; nullopt
// leaves the column out, so the table's default applies on insert and the
// column keeps its value on update.
using CursorValues = std::vector<std::optional<Value>>;

struct PreparedCommand;
// What a command's bindings take their values from: the parameters given
// to an execution and the literals of its statement's shape.
struct Inputs {
  const std::vector<Value>& params;
  const std::vector<Value>& literals;
};
class CommandLease;
struct DecimalTableUpgrade;

// A prepared batch.
class Statement {
 public:
  const std::string& sql() const { return sql_; }
  int input_count() const { return CountParams(*commands_); }

 private:
  friend class Session;
  std::string sql_;
  // Shared with the statements the session keeps (ReuseKept).
  std::shared_ptr<const std::vector<Command>> commands_;
  // A statement prepared by its shape (literal_shape.h): its one command is
  // the shape's, and these are the values of the text's literals that the
  // shape binds, in the order of the text. Empty otherwise.
  std::vector<Value> literals_;
  // Per command, what SQLite runs for it, made on first use and kept for
  // the next execution (nullptr until then). A cache: running the
  // statement does not change what it is.
  mutable std::vector<std::shared_ptr<PreparedCommand>> prepared_;
};

struct SessionOptions {
  std::function<std::chrono::system_clock::time_point()> clock =
      [] { return std::chrono::system_clock::now(); };
  int busy_timeout_ms = 10000;  // BLOCKING_TIMEOUT 0 means this
  std::chrono::milliseconds wait_interval{100};
  // Bytes of rows a cursor holds in memory; beyond them the rows go to a
  // temporary file (RowStore), so an open cursor of any size holds about
  // this much. 0: all in memory.
  size_t cursor_memory_limit = size_t{16} << 20;
  // Texts that differ only in literals share one prepared statement (see
  // Session::Prepare); false prepares every text as it is, which tests
  // compare against.
  bool share_literals = true;
};

// How often Prepare found a statement kept, and how often it had SQLite
// prepare one; for tests.
struct PrepareCounts {
  uint64_t reused = 0;
  uint64_t prepared = 0;
};

class Session : private NameContext {
 public:
  // -100 without dbf, -83 for a missing file, -82 naming the file when it
  // or its folder cannot be written, -84 for a file that is not ours, -103
  // for a bad login.
  static Status Open(const ConnectParams& params, const SessionOptions& options,
                     std::unique_ptr<Session>* out);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& user() const { return user_; }
  int number() const { return number_; }
  bool dropped() const { return dropped_; }
  const PrepareCounts& prepare_counts() const { return prepare_counts_; }
  void SetEvents(SessionEvents* events) { events_ = events; }

  // Parses sql; a single SQL statement is also checked by SQLite now. A
  // text that differs from one prepared before only in literals that its
  // shape binds (literal_shape.h) gets that one's translation and SQLite
  // statement, with its own literals bound.
  Status Prepare(std::string_view sql, std::unique_ptr<Statement>* out);
  // Result columns of a single SELECT-like statement, without running it.
  Status DescribeOutput(const Statement& statement, std::vector<Column>* columns);
  // Per input parameter, the type of the column the statement writes it
  // to or compares it with (param_targets.h); nullopt where the statement
  // shows none, or the column is a long one (the caller then picks the
  // type, and sends a long value in the long form).
  Status DescribeInput(const Statement& statement, std::vector<std::optional<ColumnType>>* types);
  // Runs every command; -188 when params has fewer values than markers.
  // An SQL command keeps its translation and its SQLite statement for the
  // next execution; they are made again once a variable was created or
  // dropped, the schema or the owners changed through this session, or the
  // file's schema changed for a command that asked whether a name is a
  // table.
  Status Execute(const Statement& statement, const std::vector<Value>& params,
                 ExecResult* result);
  // Opens a cursor over statement (see CursorRows for what scroll and
  // no-scroll cursors hold). The cursor must be closed (destroyed) before
  // the session.
  Status OpenCursor(const Statement& statement, const std::vector<Value>& params, bool scroll,
                    std::unique_ptr<CursorRows>* out);
  // Prepares and runs sql as Prepare and Execute do; only a text with
  // literals its shape binds is kept for the next one.
  Status ExecuteImmediate(std::string_view sql, ExecResult* result);
  Status Commit();
  Status Rollback();

  // Changes through a cursor over statement (see CursorTable). Each write
  // opens the transaction as any statement that writes does. -134 when the
  // query has no single base table.
  Status FindCursorTable(const Statement& statement, CursorTable* out);
  // Inserts one row; *stored is it as the table holds it, read back by its
  // row id (expression columns take the value given, else NULL).
  Status InsertRow(const CursorTable& table, const CursorValues& values,
                   std::vector<Value>* stored);
  // Update / delete the row whose key values are those of current (a row
  // as the cursor read it). -197 when that row no longer exists, -134 when
  // the cursor has no key.
  Status UpdateRow(const CursorTable& table, const std::vector<Value>& current,
                   const CursorValues& values, std::vector<Value>* stored);
  Status DeleteRow(const CursorTable& table, const std::vector<Value>& current);
  bool InTransaction() const;

  // Any thread: stops the running request (it fails with -299). True when
  // a request was running.
  bool Cancel();

  // SET OPTION value, "" when the option was not set on this connection.
  std::string Option(const std::string& name) const;
  // The option ROW_COUNTS is on: cursors report exact row counts.
  bool ExactRowCounts() const;
  // connection_property(name); Value::Null() for unknown names.
  Value Property(const std::string& name) const;

 private:
  struct Variable {
    std::string type;
    Value value;
  };
  // Brackets one client request: marks it running for Cancel. Every fetch
  // of a cursor is one, so it takes no lock and reads no clock. A request
  // inside another (a prepare inside an immediate execution) is part of it.
  class Request {
   public:
    // The flags only tell Cancel, best effort, whether to act; a cancel
    // seen running must not be undone by the reset before it.
    explicit Request(Session* s) : s_(s) {
      if (s_->request_depth_++ > 0) return;
      s_->cancel_.store(false, std::memory_order_relaxed);
      s_->callback_failed_ = false;
      s_->last_wait_ = {};  // the progress handler starts the clock
      s_->running_.store(true, std::memory_order_release);
    }
    ~Request() {
      if (--s_->request_depth_ > 0) return;
      s_->running_.store(false, std::memory_order_relaxed);
      s_->cancel_.store(false, std::memory_order_relaxed);
    }

   private:
    Session* s_;
  };

  friend class CursorRows;

  Session() = default;
  Status Setup(const ConnectParams& params, const SessionOptions& options);
  // What Prepare does, into *statement; `keep` unshaped texts too.
  Status PrepareInto(std::string_view sql, bool keep, Statement* statement);
  // The commands of `text` (a shape with `marks`) into *statement, a single
  // SQL command translated and checked by SQLite.
  Status PrepareParsed(std::string_view text, bool marks, Statement* statement);
  Status ExecuteCommands(const Statement& statement, const std::vector<Value>& params,
                         ExecResult* result);
  Status RunCommand(const Statement& statement, size_t index, const std::vector<Value>& params,
                    ExecResult* result);
  // Runs a command that is not kept (DDL, SAVEPOINT, the SELECT of SET and
  // MESSAGE): translated and prepared for this run only.
  Status RunSql(const Command& command, const std::vector<Value>& params, ResultSet* rows,
                bool* has_rows, int64_t* changes);
  // Binds the command's parameters, literals and variables and steps it to
  // the end.
  Status RunPrepared(CommandKind kind, PreparedCommand& prepared, const Inputs& inputs,
                     ResultSet* rows, bool* has_rows, int64_t* changes);
  // Binds the parameters, literals and variables of a translation. A
  // statement that runs to its end within the call may use them where they
  // are; one that goes on stepping later (a cursor's) needs copies.
  Status BindParams(sqlite3_stmt* st, const std::vector<Binding>& bindings, const Inputs& inputs,
                    bool copy);
  // Command index of statement, translated and prepared when its kept one
  // is missing or stale, held by lease; one of its own when the kept one is
  // busy.
  Status Acquire(const Statement& statement, size_t index, CommandLease* lease);
  Status TranslateFor(const Command& command, PreparedCommand* out);
  bool Fresh(const PreparedCommand& prepared);
  int64_t SchemaVersion();  // PRAGMA schema_version; -1 when it cannot be read
  // Gives *statement the commands and the SQLite statement kept from an
  // earlier Prepare of the same key (the text, or its shape when shaped),
  // if nothing the translation or SQLite depend on changed since; false
  // when it must be prepared anew.
  bool ReuseKept(std::string_view key, bool shaped, Statement* statement);
  // Remembers a just prepared single SQL command for ReuseKept.
  void Keep(std::string_view key, bool shaped, const Statement& statement);
  // Cursors (session_cursors.cpp).
  Status StreamRows(CursorRows* rows, CommandLease lease, const Inputs& inputs);
  // Reads every row of the query of lease into rows (a scroll cursor's).
  Status ReadAllRows(CursorRows* rows, CommandLease lease, const Inputs& inputs);
  RowStore CursorStore(int columns) const {
    return RowStore(columns, options_.cursor_memory_limit);
  }
  // The rows of the query of prepared, counted while its own statement
  // holds the snapshot; false in *counted when the query cannot be counted
  // on its own.
  Status CountRows(PreparedCommand& prepared, const Inputs& inputs, int64_t* count,
                   bool* counted);
  // Steps st to its end, appending every row to rows.
  Status ReadRest(sqlite3_stmt* st, RowStore* rows);
  // Reads the rows not yet fetched of every cursor that still reads from
  // SQLite; called before anything else runs on the connection.
  void DetachStreams();
  void AddStream(CursorRows* rows);
  void RemoveStream(CursorRows* rows);
  // One step of a cursor's statement, as a request of its own.
  int StepStream(sqlite3_stmt* st);
  Status Evaluate(const std::vector<Token>& expression, int first_param,
                  const std::vector<Value>& params, std::vector<Value>* values);
  Status CreateVariable(const Command& command);
  Status DropVariable(const Command& command);
  Status SetVariable(const Command& command, const std::vector<Value>& params);
  Status SetOption(const Command& command);
  Status Message(const Command& command, const std::vector<Value>& params);
  Status GrantConnect(const Command& command);
  Status ExecPlain(const char* sql);
  // At connect: declares the decimal columns of tables made without the
  // engine exactly (session_decimal_columns.cpp).
  Status DeclareDecimalColumns();
  Status RewriteTables(const std::vector<DecimalTableUpgrade>& upgrades);
  Status ConvertDecimalValues(const std::string& table, const std::vector<std::string>& columns);
  Status FindRowId(const CursorTable& table, const std::vector<Value>& current, int64_t* rowid);
  Status ReadRow(const CursorTable& table, int64_t rowid, const CursorValues& given,
                 std::vector<Value>* stored);
  // Runs one change; *rowid (when given) takes the RETURNING row id.
  Status RunWrite(const std::string& sql, const std::vector<Value>& params, int64_t* rowid);
  Status BeginIfNeeded();
  Status SqliteError(int rc);
  // Result columns of st: types from the declared types, then from the
  // query's items, then from the values in rows; without rows an untyped
  // column is described as varchar(255) and *untyped is set.
  std::vector<Column> ColumnsOf(sqlite3_stmt* st, const TranslatedSql& translated,
                                const RowStore* rows, bool* untyped = nullptr) const;
  // The declared type of table.column; nullopt when there is no such column.
  std::optional<ColumnType> TableColumnType(const std::string& table, const std::string& column) const;
  // Per parameter of command, the type of its column (see DescribeInput).
  std::vector<std::optional<ColumnType>> InputTypes(const Command& command) const;
  void LoadOwners();
  int OnProgress();
  static int ProgressThunk(void* self);
  void RememberCallbackFailure(const char* what) noexcept;
  // connection_property(), the date and time functions and what decimal
  // columns need (decimal_functions.h), on db_.
  Status RegisterFunctions();
  static void PropertyThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv);
  static void DateThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv);
  static void TodayThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv);
  static void TimeThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv);

  // NameContext
  bool IsVariable(const std::string& name) const override;
  std::string VariableType(const std::string& name) const override;
  bool IsOwner(const std::string& name) const override;
  bool IsTable(const std::string& name) const override;

  plat::SqliteConnection db_;
  std::string user_;
  std::string connection_name_;
  bool is_dba_ = false;
  bool debug_ = false;
  bool dropped_ = false;
  int number_ = 0;
  SessionOptions options_;
  SessionEvents* events_ = nullptr;
  std::map<std::string, Variable> variables_;
  std::map<std::string, std::string> session_options_;
  std::set<std::string> owners_;
  // Changes whenever what the dialect asks of the connection (variables,
  // owners, tables of this session) may answer otherwise.
  uint64_t names_generation_ = 1;
  mutable bool asked_tables_ = false;  // IsTable was called during a translation
  plat::SqliteStatement schema_version_query_;
  // The statements prepared last, most recent first, so that preparing the
  // same text again after the caller dropped it neither parses, translates
  // nor prepares it in SQLite again.
  struct KeptStatement {
    std::string key;      // the text, or its shape
    bool shaped = false;
    std::shared_ptr<const std::vector<Command>> commands;
    std::shared_ptr<PreparedCommand> prepared;
    int64_t schema_version = -1;  // of the file when kept
  };
  static constexpr size_t kKeptStatements = 16;
  std::vector<KeptStatement> kept_statements_;
  // Shapes SQLite would not prepare with bound literals, whose texts are
  // prepared as they are (at most kUnshapedKeys, then forgotten at once).
  std::set<std::string, std::less<>> unshaped_keys_;
  static constexpr size_t kUnshapedKeys = 64;
  StatementShape shape_;  // of the text being prepared; its storage is used again
  PrepareCounts prepare_counts_;
  std::vector<CursorRows*> streams_;  // cursors that still read from SQLite

  vcl::Mutex cancel_mu_;  // also keeps Cancel off the connection while it closes
  std::atomic<bool> running_{false};
  int request_depth_ = 0;  // Requests open on the session's thread
  // Cursors whose statement SQLite keeps active between requests: while
  // there are any, Cancel must not use sqlite3_interrupt, which would stay
  // in force until they all end and stop every later statement.
  int streaming_ GUARDED_BY(cancel_mu_) = 0;
  std::atomic<bool> cancel_{false};
  std::chrono::steady_clock::time_point last_wait_;
  // A throw inside a callback that SQLite made, reported by SqliteError.
  bool callback_failed_ = false;
  std::string callback_failure_;
};

}  // namespace sqlany
