// A database file of the embedded-SQL engine in a temporary folder, with one
// user, for tests that connect to it through the client library or the
// bridge.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sqlany/database_file.h"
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

}  // namespace testing_gw
