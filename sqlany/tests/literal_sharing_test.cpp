// Texts that differ only in their literals share one prepared statement,
// with the literals bound: each gives what the text prepared as it is
// gives, texts whose literals must stay in place are never shared, and a
// change of the schema or the names between two uses prepares again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sqlany/engine/session.h"
#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

std::unique_ptr<sqlany::Session> OpenSession(const std::string& file, bool share_literals) {
  sqlany::SessionOptions options;
  options.share_literals = share_literals;
  return OpenTestSession(file, options);
}

std::string Shown(const sqlany::Value& v) {
  switch (v.kind) {
    case sqlany::Value::Kind::kNull:
      return "null";
    case sqlany::Value::Kind::kInteger:
      return "i" + std::to_string(v.integer);
    case sqlany::Value::Kind::kReal:
      return "r" + v.AsText();
    case sqlany::Value::Kind::kText:
      return "t'" + v.bytes + "'";
    case sqlany::Value::Kind::kBlob:
      return "b'" + v.bytes + "'";
  }
  return "?";
}

// What a text does: its SQL code, the rows changed, the result's columns
// (names and types) and every value with its kind. A query is prepared
// and executed, any other text executed at once, the way the data
// components run each.
std::string Outcome(sqlany::Session& session, const std::string& sql) {
  sqlany::ExecResult result;
  sqlany::Status s;
  if (sql.rfind("select", 0) == 0) {
    std::unique_ptr<sqlany::Statement> statement;
    s = session.Prepare(sql, &statement);
    if (s.ok()) s = session.Execute(*statement, {}, &result);
  } else {
    s = session.ExecuteImmediate(sql, &result);
  }
  if (!s.ok()) return "error " + std::to_string(s.code);
  std::string text = "changed " + std::to_string(result.changes) + ";";
  for (const sqlany::Column& c : result.result.columns)
    text += " " + c.name + ":" + std::to_string(c.type.code) + "/" + std::to_string(c.type.length);
  for (size_t i = 0; i < result.result.rows.size(); ++i) {
    text += "\n";
    for (const sqlany::Value& v : result.result.rows.Row(i)) text += Shown(v) + " ";
  }
  return text;
}

constexpr char kSchema[] =
    "create table t (id integer primary key, n integer, s varchar(20), d timestamp,"
    " amount numeric(30,2), note varchar(40), raw);"
    "insert into t values (1, 5, '5', '2024-01-31 10:00:00.000', 12.5, 'alpha', null);"
    "insert into t values (2, 7, 'it''s', '2024-02-01 00:00:00.000', 3, 'beta', null);"
    "insert into t values (3, -5, '', '2024-02-29 23:59:59.999', -0.5, 'gamma', null);"
    "insert into t values (4, 12, 'a''''b', null, null, 'a%b', null);"
    "insert into t values (5, null, 'x', '2023-12-31 00:00:00.000', 12, null, null)";

class LiteralSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two files made alike: one session shares literals, the other
    // prepares every text as it is.
    shared_ = OpenSession(MakeSaDatabase(dir_, "shared.db"), true);
    plain_ = OpenSession(MakeSaDatabase(dir_, "plain.db"), false);
    ASSERT_TRUE(shared_ && plain_);
    for (sqlany::Session* session : {shared_.get(), plain_.get()}) {
      sqlany::ExecResult result;
      ASSERT_EQ(session->ExecuteImmediate(kSchema, &result).code, 0);
    }
  }

  testing_gw::TempDir dir_;
  std::unique_ptr<sqlany::Session> shared_, plain_;
};

// In order: each text either uses the statement of an earlier text of its
// shape or is prepared anew, and gives what the text itself gives.
TEST_F(LiteralSharingTest, SharedStatementsGiveWhatTheTextsGive) {
  struct Case {
    const char* sql;
    bool shares;  // uses the statement kept for an earlier text
  } cases[] = {
      // Whole numbers, integers against an integer and a text column.
      {"select id from t where n = 5", false},
      {"select id from t where n = 7", true},
      {"select id from t where n = 007", true},
      {"select id from t where n = 9223372036854775807", true},
      {"select id from t where n = 9223372036854775808", false},  // beyond 64 bits: text
      {"select id from t where s = 5", false},
      {"select id from t where s = 12", true},
      // Where no column gives an affinity, an integer and a string differ.
      {"select id from t where n + 0 = 5", false},
      {"select id from t where n + 0 = 7", true},
      {"select id from t where n + 0 = '5'", false},
      {"update t set raw = 5 where id = 1", false},
      {"update t set raw = '5' where id = 2", false},
      {"update t set raw = 6 where id = 3", true},
      {"update t set raw = '6' where id = 4", true},
      {"select raw from t where id < 5", false},
      // Negative numbers: the sign stays in the text.
      {"select id from t where n = -5", false},
      {"select id from t where n = -7", true},
      {"select id from t where n > -6 and n < 6", false},
      {"select id from t where n > -8 and n < 8", true},
      // Numbers with a point stay in the text.
      {"select id from t where n = 5.0", false},
      {"select id from t where n = 7.0", false},
      // Strings, with quotes inside, against an integer and a text column.
      {"select id from t where n = '5'", false},
      {"select id from t where n = '7'", true},
      {"select id from t where s = 'it''s'", false},
      {"select id from t where s = ''", true},
      {"select id from t where s = 'a''''b'", true},
      {"select id from t where s = 'x'", true},
      // NULL stays in the text.
      {"select id from t where s = null", false},
      {"update t set s = null where id = 3", false},
      {"update t set s = 'back' where id = 3", false},
      {"update t set s = 'again' where id = 4", true},
      {"select id, s from t where id = 3", false},
      {"select id, s from t where id = 4", true},
      // Dates, compared and written.
      {"select id from t where d >= '2024-01-31 10:00:00.000'", false},
      {"select id from t where d >= '2024-02-01'", true},
      {"insert into t (id, d) values (20, '2024-02-29 12:34:56.789')", false},
      {"insert into t (id, d) values (21, '2024-03-01')", true},
      {"select d from t where id = 20", false},
      {"select d from t where id = 21", true},
      // Decimals: a string compares by value; a number with more digits
      // than a double holds goes as text, which stays in the text.
      {"select id from t where amount = '12.50'", false},
      {"select id from t where amount = '3.0'", true},
      {"select id from t where amount = '-.5'", true},
      {"select id from t where amount = 12", false},
      {"select id from t where amount = 3", true},
      {"select id from t where amount = 12.5", false},
      {"update t set amount = 1234567890123456789012.25 where id = 1", false},
      {"update t set amount = 1234567890123456789012.25 where id = 2", true},
      {"update t set amount = '-98765432109876543210.5' where id = 3", false},
      {"select amount from t where id = 1", false},
      {"select amount from t where id = 3", true},
      {"select id from t where amount > 1234567890123456789012", false},
      {"select id from t where amount > 1234567890123456789013", false},
      // Lists.
      {"select id from t where id in (1, 2)", false},
      {"select id from t where id in (3, 4)", true},
      {"select id from t where id in (5)", false},
      // Literals whose place gives their meaning stay in the text.
      {"select top 2 id from t order by id", false},
      {"select top 3 id from t order by id", false},
      {"select top 2 start at 2 id from t order by id", false},
      {"select id, s from t order by 1", false},
      {"select id, s from t order by 2", false},
      {"select n, count(*) from t group by 1", false},
      {"select id from t order by id limit 2", false},
      {"select id from t order by id limit 3", false},
      {"select id from t where note like 'a%'", false},
      {"select id from t where note like 'b%'", false},
      {"select id from t where note like 'a!%b' escape '!'", false},
      {"select id from t where note like 'a|%b' escape '|'", false},
      {"select 'a' as c, id from t where id = 1", false},
      {"select 'b' as c, id from t where id = 1", false},
      {"select id + 1 from t where id = 1", false},
      {"select id + 2 from t where id = 1", false},
      {"select count(*) from t where s = X'78'", false},
      {"select count(*) from t where s = X'79'", false},
      // After a list or a pattern, literals are shared again.
      {"select id from t where note like 'a%' and n = 12", false},
      {"select id from t where note like 'a%' and n = 5", true},
      {"select n from t where id = (select max(id) from t where n < 10)", false},
      {"select n from t where id = (select max(id) from t where n < 6)", true},
      // A string where SQLite takes a name: the text goes as it is.
      {"select id from t as 'x' where id = 1", false},
      {"select id from t as 'x' where id = 2", false},
      // A failed text keeps nothing.
      {"select id from nowhere where id = 1", false},
      {"select id from nowhere where id = 2", false},
  };
  for (const Case& c : cases) {
    const uint64_t reused = shared_->prepare_counts().reused;
    EXPECT_EQ(Outcome(*shared_, c.sql), Outcome(*plain_, c.sql)) << c.sql;
    EXPECT_EQ(shared_->prepare_counts().reused - reused, c.shares ? 1u : 0u) << c.sql;
  }
  EXPECT_EQ(plain_->prepare_counts().reused, 0u);
}

// The websync path: one UPDATE per row, each with its own values, run at
// once: one statement prepared in SQLite for them all.
TEST_F(LiteralSharingTest, ImmediateTextsOfOneShapeArePreparedOnce) {
  const uint64_t prepared = shared_->prepare_counts().prepared;
  for (int id = 1; id <= 5; ++id) {
    const std::string sql = "update t set note = 'row " + std::to_string(id) + " it''s', n = " +
                            std::to_string(id * 100) + " where id = " + std::to_string(id);
    EXPECT_EQ(Outcome(*shared_, sql), "changed 1;") << sql;
    EXPECT_EQ(Outcome(*plain_, sql), "changed 1;") << sql;
  }
  EXPECT_EQ(shared_->prepare_counts().prepared - prepared, 1u);
  const char* query = "select id, n, note from t order by id";
  EXPECT_EQ(Outcome(*shared_, query), Outcome(*plain_, query));
}

// A statement kept for a shape is prepared again when the schema changed
// through any connection, or the names the translation asked about did;
// the prepare reports a table that has gone.
TEST_F(LiteralSharingTest, SchemaAndNameChangesPrepareAgain) {
  const std::string file = MakeSaDatabase(dir_, "change.db");
  std::unique_ptr<sqlany::Session> session = OpenSession(file, true);
  std::unique_ptr<sqlany::Session> other = OpenSession(file, true);
  ASSERT_TRUE(session && other);
  auto run = [](sqlany::Session& s, const char* sql) {
    sqlany::ExecResult result;
    return s.ExecuteImmediate(sql, &result).code;
  };
  // The value of k.v at id and whether a kept statement gave it.
  uint64_t reused = 0;
  auto value = [&](int id) {
    const uint64_t before = session->prepare_counts().reused;
    std::string text = Outcome(*session, "select v from k where id = " + std::to_string(id));
    reused = session->prepare_counts().reused - before;
    return text;
  };
  ASSERT_EQ(run(*other, "create table k (id integer primary key, v integer);"
                        "insert into k values (1, 10); insert into k values (2, 20); commit"),
            0);
  EXPECT_EQ(value(1), "changed 0; v:496/4\ni10 ");
  EXPECT_EQ(value(2), "changed 0; v:496/4\ni20 ");
  EXPECT_EQ(reused, 1u);

  ASSERT_EQ(run(*other, "drop table k; commit"), 0);
  EXPECT_EQ(value(2), "error -141") << "reported by the prepare";
  ASSERT_EQ(run(*other, "create table k (id integer primary key, v varchar(10));"
                        "insert into k values (2, 'two'); commit"),
            0);
  EXPECT_EQ(value(2), "changed 0; v:448/13\nt'two' ");
  EXPECT_EQ(reused, 0u);
  EXPECT_EQ(value(3), "changed 0; v:448/13");
  EXPECT_EQ(reused, 1u);

  ASSERT_EQ(run(*session, "create variable v varchar(10); set v = 'var'"), 0);
  const std::string text = value(2);
  EXPECT_EQ(text.substr(text.find('\n')), "\nt'var' ") << "the variable in place of the column";
  EXPECT_EQ(reused, 0u);
}

}  // namespace
}  // namespace sqlany_test
