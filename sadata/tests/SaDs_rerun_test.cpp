// A statement run again and again by a dataset that unprepares after each
// run (the data module's saExec): each run writes its own values, whatever
// ran on the connection in between.
#include <gtest/gtest.h>

#include <string>

#include "sadata/SaDs.h"
#include "sadata/tests/sa_fixture.h"
#include "vcl/Variant.h"

namespace sadata_test {
namespace {

class RerunTest : public SaDbTest {
 protected:
  void SetUp() override {
    SaDbTest::SetUp();
    db_.SetActive(true);
    exec_.SetSaDb(&db_);
    exec_.SetOptions({soResetValidChars, soAutoUnPrepare});
  }
  void TearDown() override { exec_.SetSaDb(nullptr); }

  // Runs `sql` on exec_ with the values in placeholder order.
  void Run(const std::string& sql, std::initializer_list<vcl::Variant> values) {
    exec_.SetQuerySql(sql);
    int i = 0;
    for (const vcl::Variant& value : values) exec_.UserParam(i++)->SetValue(value);
    exec_.ExecPrepared();
    EXPECT_FALSE(exec_.Core().IsPrepared()) << "unprepared after the run";
  }

  TSaDs exec_;
};

// Values of each kind, nulls, and fixed texts of every length (a run sets
// a fixed text's length to its value's).
TEST_F(RerunTest, EachRunWritesItsOwnValues) {
  Exec("create table t (id integer primary key, name varchar(20) null, amount decimal(10,2) null, "
       "code char(6) null)");
  const std::string insert = "insert into t values (:id, :name, :amount, :code)";
  Run(insert, {vcl::Variant(1), vcl::Variant("one"), vcl::Variant(0.1), vcl::Variant("ab")});
  Run(insert, {vcl::Variant(2), vcl::Variant::Null(), vcl::Variant(12.34), vcl::Variant("abcdef")});
  Run(insert, {vcl::Variant(3), vcl::Variant("three"), vcl::Variant::Null(), vcl::Variant("x")});
  Run(insert, {vcl::Variant(4), vcl::Variant(""), vcl::Variant(-5), vcl::Variant::Null()});
  const std::string update = "update t set amount = :amount where id = :id";
  Run(update, {vcl::Variant(7.5), vcl::Variant(1)});
  Run(update, {vcl::Variant(8.25), vcl::Variant(3)});
  EXPECT_EQ(Scalar("select group_concat(id || ':' || coalesce(name, '-') || ':' || "
                   "coalesce(amount, '-') || ':' || coalesce(code, '-'), ' ') from t"),
            "1:one:7.50:ab 2:-:12.34:abcdef 3:three:8.25:x 4::-5:-");
}

// Other statements in between, on this dataset and on others.
TEST_F(RerunTest, StatementsInBetween) {
  Exec("create table t (id integer primary key, n integer)");
  const std::string insert = "insert into t values (:id, :n)";
  const std::string bump = "update t set n = n + :by where id = :id";
  for (int id = 1; id <= 3; ++id) {
    Run(insert, {vcl::Variant(id), vcl::Variant(10 * id)});
    Run(bump, {vcl::Variant(1), vcl::Variant(id)});
    Exec("update t set n = n + 100 where id = " + std::to_string(id));
  }
  Run(bump, {vcl::Variant(5), vcl::Variant(2)});
  EXPECT_EQ(Scalar("select group_concat(n, ' ') from t"), "111 126 131");
}

// A table made anew between two runs, its columns of other types now: the
// next run is described for the new table.
TEST_F(RerunTest, ATableMadeAnewBetweenRuns) {
  Exec("create table s (a integer, b varchar(10))");
  const std::string insert = "insert into s (a, b) values (:a, :b)";
  Run(insert, {vcl::Variant(1), vcl::Variant("x")});
  exec_.SetQuerySql("drop table s");
  exec_.ExecImmediate();
  Exec("create table s (a varchar(10), b integer)");
  Run(insert, {vcl::Variant("one"), vcl::Variant(2)});
  EXPECT_EQ(Scalar("select a || '/' || b from s"), "one/2");
}

// A parameter the database leaves untyped takes the type of each run's
// value.
TEST_F(RerunTest, UntypedParametersFollowEachRunsValue) {
  Exec("create table r (v varchar(20) null)");
  const std::string insert = "insert into r values (:v)";
  Run(insert, {vcl::Variant(42)});
  Run(insert, {vcl::Variant("forty-two")});
  Run(insert, {vcl::Variant(1.5)});
  EXPECT_EQ(Scalar("select group_concat(v, ' ') from r"), "42 forty-two 1.5");
}

// A failed run is rolled back; the next runs of the same text go on.
TEST_F(RerunTest, AFailedRunAndTheNextOnes) {
  Exec("create table t (id integer primary key)");
  const std::string insert = "insert into t values (:id)";
  Run(insert, {vcl::Variant(1)});
  EXPECT_THROW(Run(insert, {vcl::Variant(1)}), SaException);
  Run(insert, {vcl::Variant(2)});
  EXPECT_EQ(Scalar("select group_concat(id, ' ') from t"), "1 2");
}

// A run on a connection opened anew never uses what the old one prepared.
TEST_F(RerunTest, AConnectionOpenedAnewBetweenRuns) {
  Exec("create table t (id integer)");
  const std::string insert = "insert into t values (:id)";
  Run(insert, {vcl::Variant(1)});
  db_.SetActive(false);
  db_.SetActive(true);
  Exec("create table u (id integer)");  // takes the statement numbers first
  Run(insert, {vcl::Variant(2)});
  EXPECT_EQ(Scalar("select group_concat(id, ' ') from t"), "1 2");
  EXPECT_EQ(Scalar("select count(*) from u"), "0");
}

}  // namespace
}  // namespace sadata_test
