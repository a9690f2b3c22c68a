// A prepared statement keeps its translation and its SQLite statement from
// one execution to the next: each execution still sees what changed in
// between (variables, the schema), and a cursor over the statement and an
// execution of it do not disturb each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sqlany/engine/session.h"
#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

using StatementCacheTest = ConnectedTest;

// Executes a prepared one-row, one-column query into a string.
std::string Select(Client& c, short number) {
  SQLDA* out = FilledDescriptor(1, SQLTYPE_STRING | 1, 40);
  dbpp_execute_into(&c.ca, nullptr, nullptr, &number, nullptr, out);
  std::string value = c.ca.sqlcode != 0 ? "error " + std::to_string(c.ca.sqlcode)
                      : *out->sqlvar[0].sqlind < 0 ? "<null>"
                                                   : static_cast<char*>(out->sqlvar[0].sqldata);
  free_filled_sqlda(out);
  return value;
}

// A connection variable's name stands for its value in place of a column
// of the same name, from its creation to its drop.
TEST_F(StatementCacheTest, ExecutionsSeeVariablesComeAndGo) {
  ASSERT_EQ(c_.Exec("create table t (x integer); insert into t values (1)"), 0);
  short number = c_.Prepare("select x from t");
  EXPECT_EQ(Select(c_, number), "1");
  ASSERT_EQ(c_.Exec("create variable x integer; set x = 7"), 0) << c_.Message();
  EXPECT_EQ(Select(c_, number), "7");
  ASSERT_EQ(c_.Exec("set x = 8"), 0);
  EXPECT_EQ(Select(c_, number), "8") << "the value of each execution";
  ASSERT_EQ(c_.Exec("drop variable x"), 0);
  EXPECT_EQ(Select(c_, number), "1");
  c_.Drop(number);
}

TEST_F(StatementCacheTest, ExecutionsSeeTheSchemaChange) {
  ASSERT_EQ(c_.Exec("create table t (x integer); insert into t values (1)"), 0);
  short number = c_.Prepare("select max(x) from t");
  EXPECT_EQ(Select(c_, number), "1");
  ASSERT_EQ(c_.Exec("drop table t; create table t (x varchar(10));"
                    "insert into t values ('b'); insert into t values ('a')"),
            0)
      << c_.Message();
  EXPECT_EQ(Select(c_, number), "b");
  ASSERT_EQ(c_.Exec("drop table t"), 0);
  EXPECT_EQ(Select(c_, number), "error -141");
  c_.Drop(number);
}

// A statement dropped and prepared again by the same text (the session
// keeps the last ones) runs and describes as the first did, and sees a
// schema change made in between by this or another connection: the
// second prepare reports a table gone or a column changed.
TEST_F(StatementCacheTest, PreparedAgainAfterDropSeesTheSchemaChange) {
  ASSERT_EQ(c_.Exec("create table t (x integer); insert into t values (1)"), 0);
  const std::string text = "select max(x) from t";
  auto prepare_select = [&] {
    short number = c_.Prepare(text);
    std::string value = c_.ca.sqlcode != 0 ? "error " + std::to_string(c_.ca.sqlcode)
                                           : Select(c_, number);
    c_.Drop(number);
    return value;
  };
  auto described_type = [&] {
    SQLDA* da = alloc_sqlda(4);
    short number = c_.Prepare("select x from t", da);
    int type = c_.ca.sqlcode == 0 && da->sqld == 1 ? da->sqlvar[0].sqltype & ~1 : -1;
    c_.Drop(number);
    free_sqlda(da);
    return type;
  };
  EXPECT_EQ(prepare_select(), "1");
  EXPECT_EQ(prepare_select(), "1");
  EXPECT_EQ(described_type(), SQLTYPE_INT);
  EXPECT_EQ(described_type(), SQLTYPE_INT) << "described from the kept statement";

  ASSERT_EQ(c_.Exec("drop table t; create table t (x varchar(10)); insert into t values ('b')"),
            0);
  EXPECT_EQ(prepare_select(), "b");
  EXPECT_EQ(described_type(), SQLTYPE_VARCHAR);

  Client other;
  ASSERT_TRUE(other.Connect(SaLogin(file_))) << other.Message();
  ASSERT_EQ(c_.Exec("commit"), 0);
  ASSERT_EQ(other.Exec("drop table t; commit"), 0) << other.Message();
  EXPECT_EQ(prepare_select(), "error -141") << "reported by the prepare";
  ASSERT_EQ(c_.Exec("commit"), 0);
  ASSERT_EQ(other.Exec("create table t (x integer); insert into t values (5); commit"), 0);
  EXPECT_EQ(prepare_select(), "5");
}

// The statement of an open no-scroll cursor executed meanwhile.
TEST_F(StatementCacheTest, ExecutionWhileACursorOverTheStatementIsOpen) {
  ASSERT_EQ(c_.Exec("create table t (x integer); insert into t values (1);"
                    "insert into t values (2); insert into t values (3)"),
            0);
  short number = c_.Prepare("select x from t order by x");
  char cursor[] = "open_cursor";
  dbpp_declare(&c_.ca, cursor, nullptr, nullptr, &number,
               SQLANY_CURSOR_NO_SCROLL | SQLANY_CURSOR_READONLY);
  dbpp_open(&c_.ca, cursor, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  SQLDA* da = FilledDescriptor(1, SQLTYPE_INT, 4);
  auto fetch = [&] {
    dbpp_fetch(&c_.ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
    return c_.ca.sqlcode == 0 ? *static_cast<int32_t*>(da->sqlvar[0].sqldata) : -c_.ca.sqlcode;
  };
  EXPECT_EQ(fetch(), 1);
  EXPECT_EQ(Select(c_, number), "1");
  EXPECT_EQ(fetch(), 2);
  EXPECT_EQ(Select(c_, number), "1");
  EXPECT_EQ(fetch(), 3);
  EXPECT_EQ(fetch(), -100);
  dbpp_close(&c_.ca, cursor);
  free_filled_sqlda(da);
  c_.Drop(number);
}

// At the engine: a no-scroll cursor holds no rows while nothing else runs,
// and the rest of its rows once something does.
TEST_F(StatementCacheTest, NoScrollCursorHoldsRowsOnlyOnceAnotherStatementRuns) {
  sqlany::ConnectParams params;
  params.user = kSaUser;
  params.password = kSaPassword;
  params.database_file = file_;
  std::unique_ptr<sqlany::Session> session;
  ASSERT_EQ(sqlany::Session::Open(params, sqlany::SessionOptions(), &session).code, 0);
  sqlany::ExecResult result;
  ASSERT_EQ(session
                ->ExecuteImmediate("create table big (n integer primary key);"
                                   "with recursive k(i) as (select 1 union all select i + 1 "
                                   "from k where i < 1000) insert into big select i from k",
                                   &result)
                .code,
            0);
  std::unique_ptr<sqlany::Statement> statement;
  ASSERT_EQ(session->Prepare("select n from big order by n", &statement).code, 0);
  for (bool scroll : {false, true}) {
    std::unique_ptr<sqlany::CursorRows> rows;
    ASSERT_EQ(session->OpenCursor(*statement, {}, scroll, &rows).code, 0);
    bool on_row = false;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(rows->Move(sqlany::FetchKind::kRelative, 1, &on_row).code, 0);
    EXPECT_EQ(rows->rows_held(), scroll ? 1000u : 0u);
    ASSERT_EQ(session->ExecuteImmediate("select 1", &result).code, 0);
    EXPECT_EQ(rows->rows_held(), scroll ? 1000u : 991u) << "the current row and the rest";
    int64_t sum = 10;
    while (rows->Move(sqlany::FetchKind::kRelative, 1, &on_row).ok() && on_row)
      sum += rows->CurrentValues()[0].integer;
    EXPECT_EQ(sum, 10 + (11 + 1000) * 990 / 2) << "scroll " << scroll;
  }
}

}  // namespace
}  // namespace sqlany_test
