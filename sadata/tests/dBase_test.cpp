// The data module over a temporary registry, an options file and a
// database file, through the built bridge and client library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kivlib/kivLogs.h"
#include "kivlib/tests/support/LogCapture.h"
#include "lib/AppConsts.h"
#include "lib/GwOpt.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "sadata/SaException.h"
#include "sadata/dBase.h"
#include "testing/SaDatabase.h"
#include "testing/TempDir.h"
#include "vcl/Exception.h"
#include "vcl/FilePaths.h"
#include "vcl/StrConv.h"

namespace {

using testing_gw::LogCapture;
using testing_gw::ScopedEnv;
using testing_gw::TempDir;

// Drives TdmBase from options file to closed connection, against a real database file. SetUp
// builds the database, an installation folder and the registry value leading to it, then loads the
// options and publishes them through the global GwOptions. Tests call Configure before OpenDb, run
// statements with ExecSql or OpenQuery, and judge the outcome by returned values and captured log
// lines. GwOptions and the log levels are shared by the whole process, so TearDown resets both.
const char kKey8[] = "Software\\Sybase\\Adaptive Server Anywhere\\8.0";

// A websyncsvc options file whose db section names `file`.
std::string OptionsXml(const std::string& file, const std::string& transactions) {
  // Both arguments go into the XML unescaped, so they must not contain markup characters. The
  // fixed version sa08 has to agree with kKey8, since that key holds the one Location value SetUp
  // writes.
  return R"(<?xml version="1.0"?>
<config><params>
 <service><name>GwSync</name><title>Sync</title><description>d</description></service>
 <db><database>dorvik</database><file>)" +
         file + R"(</file><server>dbsrv</server><user>)" + testing_gw::kSaUser +
         R"(</user><pass>)" + testing_gw::kSaPassword + R"(</pass><version>sa08</version><transactions>)" +
         transactions + R"(</transactions><onerror></onerror></db>
 <website>http://127.0.0.1:1/</website><pipe>p</pipe><manual>1</manual><interval>60000</interval>
 <sync_config>s.xml</sync_config><log_file>l.log</log_file><dump_dir>d</dump_dir><dump_date_pref></dump_date_pref>
 <report><smtp><host>127.0.0.1</host><port>25</port><auth>0</auth><user></user><pass></pass><helo>h</helo><trace>0</trace></smtp>
  <mail_from>a@example.test</mail_from><mail_name>n</mail_name><mail_reply></mail_reply><alert></alert><debug></debug></report>
</params></config>
)";
}

class DmBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before LoadOptions, which writes db_file_ into the options file.
    db_file_ = testing_gw::MakeSaDatabase(files_, "dorvik.db");
    // An installation whose client folder holds the built client library.
    install_ = files_.File("sa8");
    vcl::ForceDirectories(install_ + "/win32");
    // A link is enough for the library to be found under the installation folder named in the
    // registry.
    std::filesystem::create_symlink(std::string(GW_BIN_DIR) + "/libdblib8.so",
                                    install_ + "/win32/libdblib8.so");
    plat::UniqueHkey key;
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kKey8, plat::KEY_ALL_ACCESS, key.Put()), 0u);
    ASSERT_EQ(plat::RegSetString(key.get(), "Location", install_), 0u);
    LoadOptions("1");
    // Points at a fixture member, so later LoadOptions calls refill the same object and the
    // pointer stays valid.
    GwOptions = &options_;
  }
  void TearDown() override {
    // Cleared before options_ is destroyed, so that the global does not dangle between tests.
    GwOptions = nullptr;
    // Some tests set 127 or 7. TearDown also runs after a failed ASSERT, so the next test starts
    // from 63 either way.
    ProcessLog().LogLevels = 63;
  }

  // Rewrites the same file each time, which lets a test change the transactions setting between
  // two connects.
  void LoadOptions(const std::string& transactions) {
    const std::string path = files_.File("websyncsvc.xml");
    testing_gw::WriteFile(path, OptionsXml(db_file_, transactions));
    ASSERT_TRUE(LoadOptionsFile(path, options_, nullptr));
  }
  void Configure() {
    dm_.ConfigureConnection(options_.DbVersion, options_.DbServer, options_.DbPass,
                            options_.DbUser, options_.DbFile, options_.DbDatabase);
  }
  // Connects as the options file says, with db/transactions `transactions`,
  // and creates `table`.
  void OpenWithTable(const std::string& transactions, const std::string& table) {
    // The options must be loaded before Configure copies the connection values out of them.
    LoadOptions(transactions);
    Configure();
    ASSERT_TRUE(dm_.OpenDb());
    ASSERT_TRUE(dm_.ExecSql("create table " + table, false));
  }
  // The first column of the first row of `sql` on the shared query.
  std::string Scalar(const std::string& sql) {
    // Uses the shared query, so a reference obtained earlier with OpenQuery(sql, false) shows this
    // statement's result afterwards. The value is copied out before Close.
    TSaDs& ds = dm_.OpenQuery(sql, false);
    std::string value = ds.FieldCount() > 0 && !ds.Eof() ? ds.Fields(0).AsString() : "<none>";
    ds.Close();
    return value;
  }

  TempDir registry_;
  // Initialized from registry_, which therefore has to be declared above it.
  ScopedEnv registry_env_{"GW_REGISTRY_ROOT", registry_.path()};
  TempDir files_;
  std::string db_file_;
  std::string install_;
  TGwOpt options_;
  LogCapture log_;
  TdmBase dm_;
};

TEST_F(DmBaseTest, ConfiguresFromTheOptionsWithThePasswordMasked) {
  Configure();
  // The log shows the server and database names as configured, although the local agent leaves
  // ServerName empty, as checked below.
  const std::string line =
      "Using connection params: Agent: Local, DBServer: dbsrv, DBDatabase: dorvik, DBFile: " +
      db_file_ + ", DBUser: dba, DBPassword: ********, Ver: sa08, SysDllPath: \"" + install_ +
      "/win32/\"";
  EXPECT_TRUE(log_.Has(line)) << log_.text();
  EXPECT_FALSE(log_.Contains(testing_gw::kSaPassword));
  EXPECT_EQ(dm_.saDb().SaVersion(), sa80);
  EXPECT_EQ(dm_.saDb().SaSysDllPath(), install_ + "/win32/");
  EXPECT_EQ(dm_.saDb().ConnectParams().Agent, saLocal);
  EXPECT_TRUE(dm_.saDb().ConnectParams().ServerName.empty());

  // Without a file the agent is network, and an empty password stays empty.
  log_.Clear();
  dm_.ConfigureConnection("sa08", "srv2", "", "u", "", "db2");
  EXPECT_TRUE(log_.Has("Using connection params: Agent: Network, DBServer: srv2, DBDatabase: db2, "
                       "DBFile: , DBUser: u, DBPassword: , Ver: sa08, SysDllPath: \"" +
                       install_ + "/win32/\""))
      << log_.text();
  EXPECT_EQ(dm_.saDb().ConnectParams().Agent, saNetwork);
  EXPECT_EQ(dm_.saDb().ConnectParams().ServerName, "srv2");
  EXPECT_EQ(dm_.saDb().ConnectParams().DatabaseName, "db2");
  // The network agent is given all link types.
  EXPECT_TRUE(dm_.saDb().ConnectParams().Links.Contains(slAll));
}

TEST_F(DmBaseTest, MissingClientSoftwareKeepsTheConfiguredValues) {
  Configure();
  try {
    // sa09 has no Location in this test's registry, so the call raises. The old login, version
    // index and client folder must survive it, which the successful OpenDb at the end confirms.
    dm_.ConfigureConnection("sa09", "x", "y", "z", "w", "v");
    FAIL() << "no exception";
  } catch (const vcl::Exception& e) {
    EXPECT_TRUE(e.Message().starts_with("unable to locate Sybase Anywhere DLLs: no \"Location\" "))
        << e.Message();
  }
  EXPECT_TRUE(log_.Contains("Sybase Anywhere DLLs not present at \"\": no \"Location\" value under "));
  EXPECT_EQ(dm_.saDb().ConnectParams().LoginUid, testing_gw::kSaUser);
  EXPECT_EQ(dm_.VersionIndex(), 3);
  EXPECT_TRUE(dm_.OpenDb());
  EXPECT_TRUE(dm_.CloseDb());
}

TEST_F(DmBaseTest, OpensWithTheConnectionVariablesAndCloses) {
  Configure();
  log_.Clear();
  ASSERT_TRUE(dm_.OpenDb());
  for (const char* line : {"Opening connection to database", "Using transactions",
                           "Connection established successfully"}) {
    EXPECT_TRUE(log_.Has(line)) << line << "\n" << log_.text();
  }
  EXPECT_TRUE(dm_.saDb().Options().Contains(doSaTransactions));
  EXPECT_EQ(Scalar("select sync_log_level"), "dewmui");
  // A new variable holds null, and isnull turns that into the visible text -1. A variable that had
  // not been created would make the select fail instead.
  EXPECT_EQ(Scalar("select isnull(sync_id_lo, -1)"), "-1");
  EXPECT_EQ(Scalar("select isnull(sync_id_hi, -1)"), "-1");
  // Opening an open connection is a programming error and raises, unlike a failed connect, which
  // returns false.
  EXPECT_THROW(dm_.OpenDb(), vcl::EAssertionFailed);

  // Creating them again fails statement by statement, each logged.
  log_.Clear();
  // All three names must appear in the log, so one failing statement does not stop the ones after
  // it.
  dm_.InitSessionVariables();
  for (const char* variable : {"sync_log_level", "sync_id_lo", "sync_id_hi"}) {
    EXPECT_TRUE(log_.Contains(std::string("Failed to execute \"create variable ") + variable))
        << log_.text();
  }

  log_.Clear();
  EXPECT_TRUE(dm_.CloseDb());
  EXPECT_TRUE(log_.Has("Closing connection to database"));
  EXPECT_TRUE(log_.Has("Connection closed successfully"));

  // With level 6 on as the gateways set it, and without transactions.
  ProcessLog().LogLevels = 127;
  // Configure is not called again, so it is OpenDb that has to pick up the changed transactions
  // setting.
  LoadOptions("0");
  log_.Clear();
  ASSERT_TRUE(dm_.OpenDb());
  EXPECT_FALSE(log_.Has("Using transactions"));
  EXPECT_FALSE(dm_.saDb().Options().Contains(doSaTransactions));
  // 127 is 63 plus 64, and the added bit 6 contributes the letter t.
  EXPECT_EQ(Scalar("select sync_log_level"), "dewmuit");
  EXPECT_TRUE(dm_.CloseDb());
}

// Bits 0 to 6 stand for the letters d, e, w, m, u, i, t in that order. 0x4A is 64 + 8 + 2, so bits
// 1, 3 and 6 are set and give "emt". In 255 the top bit has no letter and adds nothing.
TEST_F(DmBaseTest, LevelLetters) {
  EXPECT_EQ(TdmBase::LogLevelLetters(0), "");
  EXPECT_EQ(TdmBase::LogLevelLetters(63), "dewmui");
  EXPECT_EQ(TdmBase::LogLevelLetters(255), "dewmuit");
  EXPECT_EQ(TdmBase::LogLevelLetters(0x4A), "emt");
}

TEST_F(DmBaseTest, AFailedConnectIsLoggedNotRaised) {
  dm_.ConfigureConnection("sa08", "", "Wr0ng-Secret", testing_gw::kSaUser, db_file_, "");
  log_.Clear();
  EXPECT_FALSE(dm_.OpenDb());
  EXPECT_TRUE(log_.Contains("ERROR: Failed to connect to database !!! Exception SaException with "
                            "Message \""))
      << log_.text();
  EXPECT_FALSE(log_.Contains("Wr0ng-Secret")) << log_.text();
  // After a failed connect no session variables may be attempted, since there is no connection to
  // create them on.
  EXPECT_FALSE(log_.Contains("create variable"));
}

TEST_F(DmBaseTest, ExecSqlLogsFailuresAndRaisesOnRequest) {
  Configure();
  ASSERT_TRUE(dm_.OpenDb());
  EXPECT_TRUE(dm_.ExecSql("create table t (id integer)", false));
  const std::string bad = "insert into nosuch values (1)";
  log_.Clear();
  EXPECT_FALSE(dm_.ExecSql(bad, false));
  const std::string prefix = "Failed to execute \"" + bad + "\" !!! Exception SaException with Message \"";
  // One failure gives exactly one log line, whether or not the exception is passed on to the
  // caller.
  ASSERT_EQ(log_.lines().size(), 1u) << log_.text();
  EXPECT_EQ(log_.lines()[0].rfind(prefix, 0), 0u) << log_.text();

  log_.Clear();
  try {
    dm_.ExecSql(bad, true);
    FAIL() << "no exception";
  } catch (const SaException& e) {
    EXPECT_EQ(log_.lines().size(), 1u);
    // The raised exception carries the same text that was logged.
    EXPECT_EQ(log_.lines()[0], prefix + e.what() + "\"");
  }

  // The shared query twice in a row; a new one on its own.
  EXPECT_TRUE(dm_.ExecSql("insert into t values (1); insert into t values (2)", false));
  TSaDs& first = dm_.OpenQuery("select id from t order by id", false);
  EXPECT_EQ(first.FieldByName("id").AsInteger(), 1);
  TSaDs& second = dm_.OpenQuery("select count(*) as n from t", false);
  // Both calls return the same object, so the second statement replaces the first one's rows. Code
  // that needs two results at once has to ask for a query of its own, as below.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.FieldByName("n").AsInteger(), 2);
  TSaDs& mine = dm_.OpenQuery("select id from t order by id desc", true);
  EXPECT_NE(&mine, &second);
  EXPECT_EQ(mine.FieldByName("id").AsInteger(), 2);
  EXPECT_EQ(mine.InitBufSize(), 0);
  // A query of its own goes back through FreeQuery, while the shared one is just closed.
  dm_.FreeQuery(mine);
  second.Close();
  EXPECT_TRUE(dm_.CloseDb());
}

TEST_F(DmBaseTest, ServerMessagesAreLoggedAtTheProgressLevel) {
  Configure();
  ASSERT_TRUE(dm_.OpenDb());
  log_.Clear();
  EXPECT_TRUE(dm_.ExecSql("message 'nightly check' to client", false));
  EXPECT_TRUE(log_.Has("DB Msg #0 (Info) nightly check")) << log_.text();
  // 7 sets bits 0 to 2, which leaves bit 3, the level of server messages, off.
  ProcessLog().LogLevels = 7;  // level 3 off
  log_.Clear();
  EXPECT_TRUE(dm_.ExecSql("message 'quiet' to client", false));
  EXPECT_FALSE(log_.Contains("quiet"));
  EXPECT_TRUE(dm_.CloseDb());
}

TEST_F(DmBaseTest, TheSharedQueryReadsPastItsFirstWindow) {
  OpenWithTable("0", "n (id integer not null primary key)");
  const int kRows = 12000;  // the open fetches 9999, then a chunk of 5000
  std::string sql;
  for (int i = 1; i <= kRows; ++i) {
    sql += "insert into n values (" + std::to_string(i) + ");";
    // Sends the inserts in batches of 1000. kRows must stay a multiple of 1000, or the last
    // partial batch would never be executed.
    if (i % 1000 == 0) {
      ASSERT_TRUE(dm_.ExecSql(sql, false));
      sql.clear();
    }
  }
  TSaDs& ds = dm_.OpenQuery("select id from n order by id", false);
  // The full count is known right after the open, although the first window holds 9999 rows and
  // the remaining 2001 come with the next chunk.
  EXPECT_EQ(ds.RecordCount(), kRows);
  int expected = 0;
  for (; !ds.Eof(); ds.Next()) {
    ++expected;
    // RecNo counts from 1. ASSERT ends the loop at the first wrong row instead of reporting
    // thousands.
    ASSERT_EQ(ds.RecNo(), expected);
    ASSERT_EQ(ds.FieldByName("id").AsInteger(), expected);
  }
  EXPECT_EQ(expected, kRows);
  ds.Close();
  EXPECT_TRUE(dm_.CloseDb());
}

TEST_F(DmBaseTest, TransactionsAsTheOptionSays) {
  OpenWithTable("1", "t (id integer)");
  // Ends the transaction here, so the rollback below concerns the insert alone.
  dm_.saDb().Commit();
  ASSERT_TRUE(dm_.ExecSql("insert into t values (1)", false));
  dm_.saDb().Rollback();
  EXPECT_EQ(Scalar("select count(*) from t"), "0") << "nothing committed by the components";
  ASSERT_TRUE(dm_.ExecSql("insert into t values (2)", false));
  dm_.saDb().Commit();
  // Counts 1 and not 2, because the first row stayed rolled back.
  EXPECT_EQ(Scalar("select count(*) from t"), "1");
  EXPECT_TRUE(dm_.CloseDb());
}

}  // namespace
