// Session: connecting to a database file and logging in, setting the
// connection up, and closing it; GRANT CONNECT, which adds a login.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "sqlany/engine/database_file.h"
#include "sqlany/engine/session.h"

namespace sqlany {
namespace {

std::atomic<int> g_next_connection_number{1};

Status CannotStart(const std::string& why) {
  return Status::Error(sqlcode::kCannotStartDatabase, "Unable to start specified database: " + why);
}

// SQLite would open a file it may not write read-only, and a file whose
// folder it may not write could not keep its write-ahead log; both only
// fail later as "invalid". Said here, with the file's name, instead.
Status CheckWritable(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
    return CannotStart("'" + path + "' cannot be opened for reading and writing (" +
                       std::strerror(errno) + ")");
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return CannotStart("the folder of '" + path + "' does not allow writing (" +
                       std::strerror(errno) + "); the database keeps its log files there");
  return Status::Ok();
}

}  // namespace

Status Session::Open(const ConnectParams& params, const SessionOptions& options,
                     std::unique_ptr<Session>* out) {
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
  struct stat st {};
  if (::stat(params.database_file.c_str(), &st) != 0)
    return Status::Error(sqlcode::kDatabaseNotFound, "Specified database not found");
  if (!S_ISREG(st.st_mode))
    return Status::Error(sqlcode::kDatabaseInvalid, "Specified database is invalid");
  Status s = CheckWritable(params.database_file);
  if (!s.ok()) return s;
  // Without SQLITE_OPEN_CREATE: a connect never makes a file. A session is
  // used by one thread at a time (Cancel only calls sqlite3_interrupt,
  // which needs no lock), so SQLite's own lock on every call is not needed.
  int rc = db_.Open(params.database_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (rc != SQLITE_OK)
    return Status::Error(sqlcode::kDatabaseInvalid, "Specified database is invalid");
  sqlite3_extended_result_codes(db_.get(), 1);
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_busy_timeout(db_.get(), options_.busy_timeout_ms);
  s = CheckDatabase(db_.get());
  if (!s.ok()) return s;
  s = CheckLogin(db_.get(), params.user, params.password, &is_dba_);
  if (!s.ok()) return s;
  user_ = params.user;
  connection_name_ = params.connection_name;
  debug_ = params.debug;
  number_ = g_next_connection_number++;
  s = RegisterFunctions();
  if (!s.ok()) return s;
  // Before foreign keys are on: converting values must not cascade.
  s = DeclareDecimalColumns();
  if (!s.ok()) return s;
  s = ExecPlain(
      "PRAGMA foreign_keys=ON;"
      "CREATE TEMP VIEW sysinfo AS SELECT * FROM main.sa_sysinfo;"
      "CREATE TEMP VIEW dummy AS SELECT 0 AS dummy_col;");
  if (!s.ok()) return s;
  sqlite3_progress_handler(db_.get(), 1000, ProgressThunk, this);
  LoadOwners();
  return Status::Ok();
}

Session::~Session() {
  vcl::MutexLock lock(cancel_mu_);
  schema_version_query_.Finalize();
  kept_statements_.clear();
  db_.Close();  // rolls back an open transaction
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
  if (sig.size() == 7 && sig[4]->IsWord("identified") && sig[5]->IsWord("by")) {
    password = sig[6]->kind == TokenKind::kString ? UnquoteString(sig[6]->text)
                                                  : UnquoteName(*sig[6]);
  } else if (sig.size() != 4) {
    return Status::Error(sqlcode::kSyntaxError, "Syntax error near 'IDENTIFIED'");
  }
  Status s = StoreUser(db_.get(), user, password, false, kDefaultHashIterations);
  if (s.ok()) LoadOwners();
  return s;
}

}  // namespace sqlany
