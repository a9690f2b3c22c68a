// Owners of SQLite handles: one type for a prepared statement, one for a
// connection. Whatever holds a statement or a connection holds it in one of
// these, so it is finalised or closed exactly once, on every way out of the
// code that made it, a throw included; nothing else calls sqlite3_finalize
// or sqlite3_close.
//
// Header-only, so that each layer that keeps data in SQLite (the registry
// store here, the client library's engine in sqlany/) shares them without
// linking this layer. An owner has no lock of its own: Open, Close and
// Finalize must not race with another thread's use of the handle.
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>

namespace plat {

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement() { Finalize(); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Prepares `sql` (up to its first NUL) on `db` with sqlite3_prepare_v2, in
  // place of any statement held; the SQLite result code. get() is nullptr
  // after a failure and for text that holds no statement (blanks, comments).
  int Prepare(sqlite3* db, const char* sql) {
    Finalize();
    return sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  int Prepare(sqlite3* db, const std::string& sql) { return Prepare(db, sql.c_str()); }

  // Finalises the statement now, before the owner goes (get() is nullptr
  // after); for a statement whose locks or table reads must end early.
  void Finalize() { sqlite3_finalize(std::exchange(stmt_, nullptr)); }

  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection() { Close(); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Opens the database file `path` with sqlite3_open_v2 and `flags`, in place
  // of any connection held; the SQLite result code. After a failure get()
  // keeps the handle SQLite made (nullptr only when out of memory), so that
  // sqlite3_errmsg(get()) can tell why; it is closed with the owner.
  int Open(const std::string& path, int flags) {
    Close();
    return sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  }

  // Closes the connection now (get() is nullptr after). An open transaction
  // is rolled back. A statement still unfinalised would keep the connection
  // alive until it is finalised (sqlite3_close_v2), instead of leaking it.
  void Close() { sqlite3_close_v2(std::exchange(db_, nullptr)); }

  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace plat
