// A database file of the embedded-SQL engine in a temporary folder, with one
// user, for tests that connect to it through the client library or the
// bridge; and SQL run on such a file with SQLite itself.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/sqlite_handles.h"
#include "sqlany/engine/database_file.h"
#include "testing/TempDir.h"

namespace testing_gw {

inline constexpr const char* kSaUser = "dba";
inline constexpr const char* kSaPassword = "pw-for-tests";

// Creates `name` in `dir`; few hash rounds keep the tests fast.
inline std::string MakeSaDatabase(const TempDir& dir, const std::string& name,
                                  bool blank_padding = true) {
  std::string path = dir.File(name);
  sqlany::DatabaseOptions options;
  options.blank_padding = blank_padding;
  options.hash_iterations = 1000;
  sqlany::Status s = sqlany::CreateDatabase(path, kSaUser, kSaPassword, options);
  EXPECT_EQ(s.code, 0) << s.text;
  return path;
}

// The connection text that logs in as the test user on `file`.
inline std::string SaLogin(const std::string& file) {
  return std::string("uid=") + kSaUser + ";pwd=" + kSaPassword + ";dbf=" + file;
}

// Runs `sql` on `file` with SQLite itself, as a program that does not go
// through the client library would: its own connection, no wait for a
// lock held by another (busy time-out 0). "" when every statement ran,
// else SQLite's message.
inline std::string PlainSqliteExec(const std::string& file, const std::string& sql) {
  plat::SqliteConnection db;
  if (db.Open(file, SQLITE_OPEN_READWRITE) != SQLITE_OK) return "cannot open " + file;
  sqlite3_busy_timeout(db.get(), 0);
  char* error = nullptr;
  if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return "";
  std::string message = error ? error : sqlite3_errmsg(db.get());
  sqlite3_free(error);
  return message;
}

}  // namespace testing_gw
