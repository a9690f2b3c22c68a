// The connection over a database file: logins, statements and their
// errors, transactions and parameters.
#include <gtest/gtest.h>

#include "ado/provider_error.h"
#include "ado/tests/ado_fixture.h"
#include "sqlany/engine/database_file.h"

namespace ado {
namespace {

using testing_gw::kSaPassword;
using testing_gw::kSaUser;

// Fetches every row and takes the recordset's count, so it sees the table as the given connection
// sees it. The name is pasted into the statement, so it may carry an owner, as in
// "dorvik.kesto_booking".
int CountRows(Connection& connection, const std::string& table) {
  return static_cast<int>(connection.OpenRecordset("select * from " + table)->RecordCount());
}

TEST(AdoConnectTest, BadConnectionsFailWithTheProvidersTextAndShowNoValue) {
  testing_gw::TempDir dir;
  const std::string file = testing_gw::MakeSaDatabase(dir, "x.db");
  struct Case {
    const char* fault;
    std::string text;
    plat::HRESULT code;
    // Only a part of the expected text: it is searched for within the whole message.
    std::string message;
  } cases[] = {
      {"wrong password", LoginFor(file, "Wrong-Pw9"), kAuthFailed, "Invalid user ID or password"},
      {"no such file", LoginFor(dir.File("missing.db")), plat::E_FAIL, "Specified database not found"},
      {"no data source", "User ID=dba;Password=Kq7x", plat::E_FAIL, "Database server not found"},
      {"unknown key", "Data Source=" + file + ";Pasword=Kq7x", kBadConnectionString,
       "unknown keyword in item 2"},
      {"unquoted ; in a value", "Data Source=" + file + ";Password=Kq7;Jz", kBadConnectionString,
       "no keyword in item 3"},
      {"another provider", "Provider=Other.1;Data Source=" + file, kProviderNotFound,
       "The provider of item 1 cannot be found"},
  };
  // Each case gets a fresh connection, so a failed login cannot influence the next one.
  for (const Case& c : cases) {
    Connection connection;
    connection.SetConnectionString(c.text);
    // Setting the text stays outside OleFailure: even a malformed string has to be accepted there
    // and refused by Open.
    const plat::EOleException e = OleFailure([&] { connection.Open(); });
    EXPECT_EQ(e.ErrorCode(), c.code) << c.fault;
    EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.fault << ": " << e.Message();
    // The source stays the same even where the string names another provider.
    EXPECT_EQ(e.Source(), "ASAProv.80") << c.fault;
    // Every fragment is looked for in every message. "Kq7" also covers "Kq7x", and "Jz" is what
    // the unquoted semicolon splits off: Data Source is item 1, Password=Kq7 item 2 and Jz item 3,
    // which the message may name by number only.
    for (const char* secret : {"Wrong-Pw9", "Kq7", "Jz", "Other"})
      EXPECT_EQ(e.Message().find(secret), std::string::npos) << c.fault << ": " << e.Message();
    EXPECT_FALSE(connection.Connected()) << c.fault;
  }
}

// Values holding ";" and quotes travel quoted: a database in a folder whose
// name holds ";" and a password with ";" and '"' log in.
TEST(AdoConnectTest, ValuesWithSemicolonsAndQuotesAreQuoted) {
  testing_gw::TempDir dir;
  const std::string file = dir.File("a;b \"c\".db");
  const std::string password = "p;w\"d'x";
  sqlany::DatabaseOptions options;
  options.hash_iterations = 1000;
  ASSERT_EQ(sqlany::CreateDatabase(file, kSaUser, password, options).code, 0);
  const std::string text = LoginFor(file, password);
  // The value is wrapped in double quotes and its own double quote is doubled, while the semicolon
  // and the apostrophe stay as they are.
  EXPECT_NE(text.find("Password=\"p;w\"\"d'x\""), std::string::npos) << text;
  Connection connection;
  connection.SetConnectionString(text);
  connection.Open();
  EXPECT_TRUE(connection.Connected());
  // An open connection refuses both a new string and a second Open, and the state is reported
  // before anything is said about "x=y".
  EXPECT_EQ(OleFailure([&] { connection.SetConnectionString("x=y"); }).ErrorCode(), kObjectOpen);
  EXPECT_EQ(OleFailure([&] { connection.Open(); }).ErrorCode(), kObjectOpen);
  connection.Close();
  EXPECT_FALSE(connection.Connected());
  // A closed connection does not log in again by itself to run a statement.
  EXPECT_EQ(OleFailure([&] { connection.Execute("select 1"); }).ErrorCode(), kObjectClosed);
}

using AdoConnectionTest = AdoTest;

TEST_F(AdoConnectionTest, StatementsReportRowsAndErrorsInTheDatabasesWords) {
  // The grant comes first because the table is created under that user's name. The result is 2,
  // from the update alone; a sum over the batch would give 4. The update also finds the table
  // without its owner's name.
  EXPECT_EQ(connection_.Execute("grant connect to dorvik;"
                                "create table dorvik.kesto_booking (JobID varchar(20), JobVersion integer);"
                                "insert into dorvik.kesto_booking values ('1', 1);"
                                "insert into dorvik.kesto_booking values ('2', 1);"
                                "update kesto_booking set JobVersion = 2"),
            2)
      << "rows changed by the last statement";

  const plat::EOleException missing = OleFailure([&] { connection_.Execute("insert into nowhere values (1)"); });
  EXPECT_EQ(missing.ErrorCode(), kErrorsInCommand);
  EXPECT_NE(missing.Message().find("nowhere"), std::string::npos) << missing.Message();
  EXPECT_EQ(missing.Source(), "ASAProv.80");
  // A syntax error carries the same code as a missing table, so callers can tell them apart by the
  // message only.
  EXPECT_EQ(OleFailure([&] { connection_.Execute("selec 1"); }).ErrorCode(), kErrorsInCommand);

  // Outside a transaction a failed batch leaves nothing of itself.
  OleFailure([&] {
    // The first insert is valid by itself, so job '3' would stay if the batch were not undone as a
    // whole.
    connection_.Execute("insert into dorvik.kesto_booking values ('3', 1); insert into nowhere values (1)");
  });
  EXPECT_EQ(CountRows(connection_, "dorvik.kesto_booking"), 2);
  // A statement that returns no rows cannot open a recordset. Its condition matches nothing, so
  // the table keeps its rows even if the statement were run.
  EXPECT_EQ(OleFailure([&] { connection_.OpenRecordset("delete from dorvik.kesto_booking where 1 = 0"); })
                .ErrorCode(),
            kErrorsInCommand);
}

// The second connection is the witness: it shows what has been committed, while connection_ also
// sees its own pending changes.
TEST_F(AdoConnectionTest, TransactionsCommitRollBackAndDoNotNest) {
  connection_.Execute("create table t (n integer)");
  Connection other;
  other.SetConnectionString(LoginFor(file_));
  other.Open();

  EXPECT_FALSE(connection_.InTransaction());
  // The result is the nesting level, and 1 is the outermost transaction.
  EXPECT_EQ(connection_.BeginTrans(), 1);
  EXPECT_TRUE(connection_.InTransaction());
  // The refused call leaves the first transaction running, and the inserts below belong to it.
  EXPECT_EQ(OleFailure([&] { connection_.BeginTrans(); }).ErrorCode(), kNestedTransaction);
  connection_.Execute("insert into t values (1)");
  // A failed statement inside a transaction leaves the ones before it.
  OleFailure([&] { connection_.Execute("insert into t values (2); insert into nowhere values (1)"); });
  // Rows 1 and 2 are there: inside a transaction only the failing statement is dropped, not the
  // batch around it.
  EXPECT_EQ(CountRows(connection_, "t"), 2);
  connection_.RollbackTrans();
  EXPECT_FALSE(connection_.InTransaction());
  // The rollback takes both rows but not the table, which was created before BeginTrans.
  EXPECT_EQ(CountRows(connection_, "t"), 0);

  connection_.BeginTrans();
  connection_.Execute("insert into t values (3)");
  connection_.CommitTrans();
  EXPECT_EQ(CountRows(other, "t"), 1) << "committed for every connection";
  EXPECT_EQ(OleFailure([&] { connection_.CommitTrans(); }).ErrorCode(), kNoTransaction);
  EXPECT_EQ(OleFailure([&] { connection_.RollbackTrans(); }).ErrorCode(), kNoTransaction);

  // Outside a transaction every statement is committed at once.
  connection_.Execute("insert into t values (4)");
  EXPECT_EQ(CountRows(other, "t"), 2);

  // Closing rolls back what a transaction holds.
  connection_.BeginTrans();
  connection_.Execute("insert into t values (5)");
  connection_.Close();
  // Still rows 3 and 4. The count has to come from the other connection, since this one is closed.
  EXPECT_EQ(CountRows(other, "t"), 2);
}

TEST_F(AdoConnectionTest, ParametersBindValuesAsTheyAre) {
  connection_.Execute("create table k (JobID varchar(20), JobVersion integer, quote double)");
  // Pasted into the statement, the apostrophe would end the literal early; a bound value needs no
  // escaping.
  connection_.Execute("insert into k values (?, ?, ?)", {"O'Neil", 3, 12.5});
  connection_.Execute("insert into k values (?, ?, ?)", {"O", 4, vcl::Variant::Null()});
  std::shared_ptr<Recordset> r =
      connection_.OpenRecordset("select max(JobVersion), count(*) from k where JobID = ?", {"O'Neil"});
  ASSERT_EQ(r->RecordCount(), 1);
  // Version 3 comes from the row of O'Neil alone. Were the value cut at its apostrophe, the row
  // 'O' would match instead and give 4.
  EXPECT_EQ(r->Value(0, 0).integer, 3);
  EXPECT_EQ(r->Value(0, 1).integer, 1);
  // Taken as one plain value, this text equals no JobID, and max over no rows is a single NULL.
  // Taken as SQL, the condition would hold for every row and give 4.
  EXPECT_TRUE(connection_.OpenRecordset("select max(JobVersion) from k where JobID = ?", {"x' or 'a'='a"})
                  ->Value(0, 0)
                  .IsNull());

  const plat::EOleException count = OleFailure([&] { connection_.Execute("delete from k where JobID = ?"); });
  EXPECT_EQ(count.ErrorCode(), kCannotConvert);
  EXPECT_EQ(count.Message(), "The command has 1 parameters, 0 given");
  // The number of parameters is right here; it is the date value that is refused as a parameter.
  EXPECT_EQ(OleFailure([&] { connection_.Execute("delete from k where JobID = ?", {vcl::Variant::FromDate(1.0)}); })
                .ErrorCode(),
            kCannotConvert);
  // Neither refused delete removed a row.
  EXPECT_EQ(CountRows(connection_, "k"), 2);
}

}  // namespace
}  // namespace ado
