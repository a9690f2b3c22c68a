// Test helpers: a database file in a temporary folder and a small client
// that drives the library's C entry points the way the bridge does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sqlany/engine/database_file.h"
#include "sqlany/engine/session.h"
#include "sqlany/sqlca.h"
#include "testing/SaDatabase.h"
#include "testing/TempDir.h"

namespace sqlany_test {

using testing_gw::kSaPassword;
using testing_gw::kSaUser;
using testing_gw::MakeSaDatabase;
using testing_gw::SaLogin;

// A filled descriptor of count variables, all of type and length, all in
// use (sqld = count); free it with free_filled_sqlda.
inline SQLDA* FilledDescriptor(int count, int16_t type, int16_t length) {
  SQLDA* da = alloc_sqlda(static_cast<unsigned>(count));
  da->sqld = static_cast<int16_t>(count);
  for (int i = 0; i < count; ++i) {
    da->sqlvar[i].sqltype = type;
    da->sqlvar[i].sqllen = length;
  }
  fill_sqlda(da);
  return da;
}

// An engine session on file as the test user, with options; nullptr (and a
// failed expectation naming the error) when it does not open.
inline std::unique_ptr<sqlany::Session> OpenTestSession(const std::string& file,
                                                        const sqlany::SessionOptions& options) {
  sqlany::ConnectParams params;
  params.user = kSaUser;
  params.password = kSaPassword;
  params.database_file = file;
  std::unique_ptr<sqlany::Session> session;
  sqlany::Status s = sqlany::Session::Open(params, options, &session);
  EXPECT_EQ(s.code, 0) << s.text;
  return session;
}

class Client {
 public:
  Client() { db_init(&ca); }
  ~Client() { db_fini(&ca); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connect(const std::string& text) {
    return db_string_connect(&ca, const_cast<char*>(text.c_str())) == 1;
  }
  int Exec(const std::string& sql) {
    dbpp_execute_imm(&ca, const_cast<char*>(sql.c_str()), 1);
    return ca.sqlcode;
  }
  std::string Message() {
    char buffer[1024];
    sqlerror_message(&ca, buffer, sizeof buffer);
    return buffer;
  }
  short Prepare(const std::string& sql, SQLDA* describe_into = nullptr) {
    short number = 0;
    dbpp_prepare_describe(&ca, nullptr, const_cast<char*>("test"), &number,
                          const_cast<char*>(sql.c_str()), nullptr, describe_into,
                          describe_into ? 259 : 3, 0);
    return number;
  }
  void Drop(short number) { dbpp_dropstmt(&ca, nullptr, const_cast<char*>("test"), &number); }

  // Every row of a query as texts ("<null>" for NULL), read through a
  // cursor whose columns are all fetched as strings.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    short number = Prepare(sql);
    if (ca.sqlcode < 0) return rows;
    char cursor[] = "rows_cursor";
    dbpp_declare(&ca, cursor, nullptr, const_cast<char*>("test"), &number, 0);
    dbpp_open(&ca, cursor, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    if (ca.sqlcode < 0) {
      Drop(number);
      return rows;
    }
    SQLDA* da = alloc_sqlda(20);
    dbpp_describe_cursor(&ca, cursor, da, SQLANY_DESCRIBE_OUTPUT);
    for (int i = 0; i < da->sqld; ++i) {
      da->sqlvar[i].sqltype = SQLTYPE_STRING | 1;
      da->sqlvar[i].sqllen = 400;
    }
    fill_sqlda(da);
    for (;;) {
      dbpp_fetch(&ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
      if (ca.sqlcode != 0) break;
      std::vector<std::string> row;
      for (int i = 0; i < da->sqld; ++i)
        row.push_back(*da->sqlvar[i].sqlind < 0 ? "<null>"
                                                 : static_cast<char*>(da->sqlvar[i].sqldata));
      rows.push_back(row);
    }
    int end_code = ca.sqlcode;
    dbpp_close(&ca, cursor);
    Drop(number);
    free_filled_sqlda(da);
    ca.sqlcode = end_code == 100 ? 0 : end_code;
    return rows;
  }
  std::string Scalar(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }

  SQLCA ca{};
};

// A database file in a temporary folder and a client connected to it.
class ConnectedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = MakeSaDatabase(dir_, "main.db");
    ASSERT_TRUE(c_.Connect(SaLogin(file_))) << c_.Message();
  }

  testing_gw::TempDir dir_;
  std::string file_;
  Client c_;
};

}  // namespace sqlany_test
