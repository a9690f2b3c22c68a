/*
 * Creates a database file with its first user, recognises such a file later, and stores and checks
 * logins in it. CreateDatabase makes the file, sets up the tables and adds the user through
 * StoreUser, and removes the file again if a step fails. StoreUser and CheckLogin meet in the
 * sa_users row: one writes salt, hash and iteration count, the other hands them back to
 * CheckPassword. The functions that take a connection leave it open for the caller.
 */
#include "sqlany/engine/database_file.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/sqlite_handles.h"

namespace sqlany {
namespace {

// The file holds the logins' hashes and the customers' data: owner only.
constexpr uint32_t kDatabaseFileMode = 0600;

// NOCASE on the key makes "Dba" and "DBA" one user, for lookups and for replacement. salt and hash
// may be NULL, which marks a user without a password.
constexpr const char* kSchema =
    "CREATE TABLE sa_users (name TEXT PRIMARY KEY COLLATE NOCASE, salt BLOB,"
    " hash BLOB, iterations INTEGER NOT NULL, dba INTEGER NOT NULL);"
    "CREATE TABLE sa_sysinfo (page_size INTEGER, encryption CHAR(1),"
    " blank_padding CHAR(1), case_sensitivity CHAR(1),"
    " default_collation VARCHAR(10), database_version SMALLINT);";

// sqlite3_errmsg describes the latest call on the connection, so this must run before another call
// on db replaces the text.
Status Fail(sqlite3* db, const std::string& what) {
  return Status::Error(sqlcode::kRuntimeError, what + ": " + sqlite3_errmsg(db));
}

Status Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    return Fail(db, "Cannot set up the database");
  return Status::Ok();
}

Status InitialiseFile(sqlite3* db, const std::string& user, const std::string& password,
                      const DatabaseOptions& options) {
  // SQLite cannot switch to WAL inside a transaction, so this runs on its own before the tables
  // are made. The mode is kept in the file and holds for later connections.
  Status s = Exec(db, "PRAGMA journal_mode=WAL");
  if (!s.ok()) return s;
  s = Exec(db, kSchema);
  if (!s.ok()) return s;
  // Only the fixed letters Y and N are joined in, so nothing needs quoting.
  std::string info = std::string("INSERT INTO sa_sysinfo VALUES (4096, 'N', '") +
                     (options.blank_padding ? "Y" : "N") + "', '" +
                     (options.case_sensitive ? "Y" : "N") + "', 'utf8', 8)";
  s = Exec(db, info.c_str());
  if (!s.ok()) return s;
  return StoreUser(db, user, password, true, options.hash_iterations);
}

}  // namespace

Status CreateDatabase(const std::string& path, const std::string& user,
                      const std::string& password, const DatabaseOptions& options) {
  // StoreUser would accept an empty password and make a user who cannot log in, which would leave
  // a new database nobody could enter.
  if (user.empty() || password.empty())
    return Status::Error(sqlcode::kBadLogin, "The first user needs a name and a password");
  // Made new: an existing file (or a link) is never overwritten.
  if (!plat::CreateNewFile(path, kDatabaseFileMode).valid()) {
    return Status::Error(sqlcode::kRuntimeError, "Cannot create database file '" + path +
                                                     "': " + std::strerror(errno));
  }
  plat::SqliteConnection db;
  // Without SQLITE_OPEN_CREATE, SQLite opens just the file made above, with its mode, and never
  // makes one itself.
  int rc = db.Open(path, SQLITE_OPEN_READWRITE);
  Status s = rc == SQLITE_OK ? InitialiseFile(db.get(), user, password, options)
                             : Fail(db.get(), "Cannot open the new database file");
  db.Close();  // before its files go
  if (!s.ok()) {
    ::unlink(path.c_str());
    // WAL mode keeps these two beside the database. They are often gone after the close, so the
    // result of unlink is ignored.
    std::string wal = path + "-wal", shm = path + "-shm";
    ::unlink(wal.c_str());
    ::unlink(shm.c_str());
  }
  return s;
}

Status CheckDatabase(sqlite3* db) {
  plat::SqliteStatement count;
  int rc = count.Prepare(
      db, "SELECT count(*) FROM sqlite_schema WHERE name IN ('sa_users','sa_sysinfo')");
  // Stays 0 when the query cannot be prepared or run, so a file that is not an SQLite database is
  // reported as invalid too.
  int found = 0;
  if (rc == SQLITE_OK && sqlite3_step(count.get()) == SQLITE_ROW)
    found = sqlite3_column_int(count.get(), 0);
  if (found != 2) return Status::Error(sqlcode::kDatabaseInvalid, "Specified database is invalid");
  return Status::Ok();
}

// is_dba can be written before the password is checked, so it means something only when the status
// is Ok.
Status CheckLogin(sqlite3* db, const std::string& user, const std::string& password,
                  bool* is_dba) {
  const Status bad = Status::Error(sqlcode::kBadLogin, "Invalid user ID or password");
  plat::SqliteStatement statement;
  if (statement.Prepare(db, "SELECT salt, hash, iterations, dba FROM sa_users WHERE name = ?") !=
      SQLITE_OK)
    return Fail(db, "Cannot read the logins");
  sqlite3_stmt* st = statement.get();
  sqlite3_bind_text(st, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
  PasswordHash stored;
  bool found = false;
  int rc = sqlite3_step(st);
  // A user stored without a password has a NULL hash, fails this test and ends in the same answer
  // as an unknown name.
  if (rc == SQLITE_ROW && sqlite3_column_type(st, 1) == SQLITE_BLOB) {
    found = true;
    // Copied, because SQLite's pointers die when the statement is finalized below.
    stored.salt.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                       sqlite3_column_bytes(st, 0));
    stored.hash.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                       sqlite3_column_bytes(st, 1));
    stored.iterations = sqlite3_column_int(st, 2);
    *is_dba = sqlite3_column_int(st, 3) != 0;
  }
  statement.Finalize();  // the read ends before the slow password check
  // A failed read, such as a locked database, is reported as such and not as a wrong password.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(db, "Cannot read the logins");
  if (!found || !CheckPassword(password, stored)) return bad;
  return Status::Ok();
}

// Replaces the whole row, so a change of password must pass the user's dba flag again or it is
// overwritten.
Status StoreUser(sqlite3* db, const std::string& user, const std::string& password, bool dba,
                 int iterations) {
  PasswordHash hash;
  if (!password.empty() && !MakePasswordHash(password, iterations, &hash))
    return Status::Error(sqlcode::kRuntimeError, "Cannot hash the password");
  plat::SqliteStatement statement;
  if (statement.Prepare(db, "INSERT OR REPLACE INTO sa_users VALUES (?, ?, ?, ?, ?)") != SQLITE_OK)
    return Fail(db, "Cannot store the user");
  sqlite3_stmt* st = statement.get();
  sqlite3_bind_text(st, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
  if (password.empty()) {
    sqlite3_bind_null(st, 2);
    sqlite3_bind_null(st, 3);
  } else {
    sqlite3_bind_blob(st, 2, hash.salt.data(), static_cast<int>(hash.salt.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, hash.hash.data(), static_cast<int>(hash.hash.size()),
                      SQLITE_TRANSIENT);
  }
  // Kept with each hash, so a later change of the default count does not affect passwords already
  // stored.
  sqlite3_bind_int(st, 4, iterations);
  sqlite3_bind_int(st, 5, dba ? 1 : 0);
  if (sqlite3_step(st) != SQLITE_DONE) return Fail(db, "Cannot store the user");
  return Status::Ok();
}

std::vector<std::string> UserNames(sqlite3* db) {
  std::vector<std::string> names;
  plat::SqliteStatement statement;
  // SQLite lets a TEXT primary key be NULL, and building a string from a null pointer is
  // undefined, hence the filter. A failed prepare gives an empty list.
  if (statement.Prepare(db, "SELECT name FROM sa_users WHERE name IS NOT NULL") != SQLITE_OK) return names;
  while (sqlite3_step(statement.get()) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
  return names;
}

}  // namespace sqlany
