// The data module over a database file of the engine: its log lines, the
// connection string, statements, queries, job versions and transactions.
#include "bookfeedsvc/dBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kivlib/tests/support/LogCapture.h"
#include "testing/SaDatabase.h"
#include "testing/TempDir.h"
#include "vcl/Exception.h"

namespace {

using testing_gw::kSaPassword;
using testing_gw::kSaUser;

// Each test opens a TdmBase on a fresh database file through OpenWith or OpenWithTable and checks
// both its results and its log lines. Failures surface in two ways, and the tests keep them apart:
// Open and Execute report a database error by returning false, while OpenQuery, MaxJobVersion and
// misuse of transactions raise exceptions, which Failure turns into text. The module is declared
// after the temporary folder and the log capture, so it is destroyed before them.
class DataModuleTest : public ::testing::Test {
 protected:
  // A database file whose name holds ";" and a quote: only quoted values
  // reach it.
  void SetUp() override { file_ = testing_gw::MakeSaDatabase(dir_, "dor;vik\".db"); }

  // Clears the log after SetParams, so the lines compared later are those of Open alone. The
  // result of Open is not checked here because one test expects it to fail; callers ask
  // Connected().
  void OpenWith(const std::string& password) {
    dm_.SetParams(file_, "dbsrv;x", kSaUser, password);
    log_.Clear();
    dm_.Open();
  }
  void OpenWithTable() {
    OpenWith(kSaPassword);
    ASSERT_TRUE(dm_.Connected()) << log_.text();
    ASSERT_TRUE(dm_.Execute("create table kesto_booking (JobID varchar(20), JobVersion integer)"))
        << dm_.LastError();
  }
  // The message of the exception `call` raises, with its class, without
  // the place an assertion names.
  static std::string Failure(const std::function<void()>& call) {
    // The text is "Class: message", cut where an assertion adds its source position. Where that
    // part is absent, find gives npos and substr keeps the whole message. An empty result means
    // that nothing was raised.
    try {
      call();
    } catch (const vcl::Exception& e) {
      const std::string message = e.what();
      return std::string(e.ClassName()) + ": " + message.substr(0, message.find(" (dBase.cpp"));
    }
    return "";
  }

  testing_gw::TempDir dir_;
  std::string file_;
  testing_gw::LogCapture log_;
  TdmBase dm_;
};

TEST_F(DataModuleTest, OpenLogsTheConnectionStringWithThePasswordMasked) {
  // The quote in the file name is doubled inside the quoted value, and the ";" stays within the
  // quotes, so neither ends the value early. With the password masked, the same line fits the
  // right and the wrong password.
  const std::string logged = "Using connection string \"Data Source=\"" + dir_.File("dor;vik\"\".db") +
                             "\";Location=\"dbsrv;x\";User ID=dba;Password=********;Provider=ASAProv.80;"
                             "Persist Security Info=True\"";
  OpenWith(kSaPassword);
  EXPECT_TRUE(dm_.Connected());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Opening connection to database", logged,
                                                    "Connection established successfully"}));
  // Opening twice is a caller's error and raises, unlike a failed login, which returns false.
  EXPECT_EQ(Failure([&] { dm_.Open(); }), "EAssertionFailed: adoConnection already connected");
  log_.Clear();
  EXPECT_TRUE(dm_.Close());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Closing connection to database", "Connection closed successfully"}));

  // A wrong password: the same masked line, the failure, and false.
  OpenWith("wrong;password");
  EXPECT_FALSE(dm_.Connected());
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"Opening connection to database", logged,
                                      "Failed to connect !!! Exception EOleException with Message \"Invalid user ID or "
                                      "password\""}));
  EXPECT_FALSE(log_.Contains("wrong;password"));
  EXPECT_FALSE(log_.Contains(kSaPassword));
}

TEST_F(DataModuleTest, CloseOfAModuleNeverOpenedSucceeds) {
  // Closing does not require an open connection, so cleanup code can call it unconditionally.
  EXPECT_TRUE(dm_.Close());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Closing connection to database", "Connection closed successfully"}));
}

TEST_F(DataModuleTest, ExecuteReportsFailuresInLastError) {
  OpenWithTable();
  EXPECT_TRUE(dm_.Execute("insert into dorvik.kesto_booking values ('1', 1);\r\n"
                          "insert into dorvik.kesto_booking values ('2', 1);\r\n"));
  // Two rows went in through one call, yet the figure is 1: it is not the sum over the statements
  // of the batch.
  EXPECT_EQ(dm_.RecordsAffected(), 1);
  // Counts calls, not statements: the create table of OpenWithTable and this batch. The failed
  // call below does not raise it.
  EXPECT_EQ(dm_.ExecCount(), 2);

  log_.Clear();
  EXPECT_FALSE(dm_.Execute("insert into dorvik.nowhere values (1)"));
  EXPECT_EQ(dm_.LastError().rfind("Exception EOleException with message (", 0), 0u) << dm_.LastError();
  EXPECT_NE(dm_.LastError().find("nowhere"), std::string::npos) << dm_.LastError();
  EXPECT_TRUE(log_.lines().empty());  // the caller reports it
  EXPECT_EQ(dm_.ExecCount(), 2);
  EXPECT_TRUE(dm_.Execute("update dorvik.kesto_booking set JobVersion = 2 where JobID = '2'"));
  // A successful call clears the message of the one before, so LastError speaks only for the
  // latest Execute.
  EXPECT_EQ(dm_.LastError(), "");
}

TEST_F(DataModuleTest, QueriesAndSingleValues) {
  OpenWithTable();
  ASSERT_TRUE(dm_.Execute("insert into dorvik.kesto_booking values ('7', 1); insert into dorvik.kesto_booking values ('7', 2);"
                          "insert into dorvik.kesto_booking values ('O''Neil', 5)"));
  // With false the module's own query is used and returned. With true, as below, the caller gets a
  // separate one.
  ado::Query& query = dm_.OpenQuery("select JobID from dorvik.kesto_booking order by JobVersion", false);
  EXPECT_EQ(&query, &dm_.adoQuery());
  EXPECT_EQ(dm_.LastRecordCount(), 3);
  EXPECT_EQ(query.Fields(0).AsString(), "7");
  query.Close();
  ado::Query& other = dm_.OpenQuery("select JobID from dorvik.kesto_booking where JobVersion = 5", true);
  EXPECT_NE(&other, &dm_.adoQuery());
  EXPECT_EQ(dm_.LastRecordCount(), 1);
  EXPECT_EQ(dm_.QueryCount(), 2);

  EXPECT_EQ(dm_.Scalar("select count(*) from dorvik.kesto_booking"), "3");
  EXPECT_EQ(dm_.Scalar("select JobID from dorvik.kesto_booking where 1 = 0"), "");
  // A failing statement gives the same empty text as a result without rows, so Scalar cannot tell
  // the two apart. OpenQuery raises for the same statement.
  EXPECT_EQ(dm_.Scalar("select nothing from dorvik.nowhere"), "");
  EXPECT_EQ(Failure([&] { dm_.OpenQuery("select nothing from dorvik.nowhere"); }).rfind("EOleException: ", 0), 0u);

  // Job versions: the id is a value, whatever it holds.
  struct {
    const char* job;
    int32_t version;
  } versions[] = {{"7", 2}, {"O'Neil", 5}, {"8", -1}, {"x' or '1'='1", -1}, {"", -1}};
  // Job 7 has versions 1 and 2 and gives 2; a job without rows gives -1. Were the id pasted into
  // the statement, the one with "or" in it would match every row and give 5.
  for (const auto& v : versions) EXPECT_EQ(dm_.MaxJobVersion(v.job), v.version) << v.job;
  ASSERT_TRUE(dm_.Execute("drop table dorvik.kesto_booking"));
  // A missing table raises instead of giving -1, which would look like a job not seen before.
  EXPECT_EQ(Failure([&] { dm_.MaxJobVersion("7"); }).rfind("EOleException: ", 0), 0u);
}

TEST_F(DataModuleTest, TransactionsAreLoggedAndGuarded) {
  OpenWithTable();
  log_.Clear();
  dm_.BeginTrans();
  EXPECT_TRUE(dm_.InTransaction());
  ASSERT_TRUE(dm_.Execute("insert into dorvik.kesto_booking values ('1', 1)"));
  dm_.Rollback();
  // The insert succeeded before the rollback, so a count of 0 shows that it was undone.
  EXPECT_EQ(dm_.Scalar("select count(*) from dorvik.kesto_booking"), "0");
  // The rollback above ended the transaction, so there is none left to commit or roll back.
  EXPECT_EQ(Failure([&] { dm_.Commit(); }), "EAssertionFailed: CommitTransaction failed");
  EXPECT_EQ(Failure([&] { dm_.Rollback(); }), "EAssertionFailed: RollbackTransaction failed");
  dm_.BeginTrans();
  ASSERT_TRUE(dm_.Execute("insert into dorvik.kesto_booking values ('1', 1)"));
  dm_.Commit();
  // The refused Commit and Rollback leave no line, and neither do the statements themselves.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"New transaction started with level 1", "Rollback",
                                                    "New transaction started with level 1", "Commit"}));

  dm_.SetRequireTransaction(true);
  const std::string refused = "ERROR: Trying to execute query while transaction not active";
  // Raised rather than reported through false or an empty text, so a caller that ignores results
  // still stops here.
  EXPECT_EQ(Failure([&] { dm_.Execute("delete from dorvik.kesto_booking"); }), "Exception: " + refused);
  EXPECT_EQ(Failure([&] { dm_.Scalar("select 1"); }), "Exception: " + refused);
  EXPECT_TRUE(log_.Has(refused));
  dm_.BeginTrans();
  // The row committed earlier is still there, so the refused delete never reached the database.
  EXPECT_EQ(dm_.Scalar("select count(*) from dorvik.kesto_booking"), "1");
  dm_.Rollback();
}

}  // namespace
