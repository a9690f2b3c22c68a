// The connection component over the built bridge: connecting, the
// after-connect settings, transactions and events.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sadata/tests/sa_fixture.h"
#include "vcl/DateTime.h"
#include "vcl/Variant.h"

namespace sadata_test {
namespace {

// Keeps the notices in order of arrival, so a test can check their number and sequence and not
// just the final state.
struct Recorder : TSaDbDataSetLink {
  void ConnectionChanged(bool active) override { notices.push_back(active); }
  void ConnectionDestroyed() override { destroyed = true; }
  std::vector<bool> notices;
  bool destroyed = false;
};

TEST_F(SaDbTest, ConnectsOnceAndTellsItsDataSets) {
  Recorder dataset;
  db_.AttachDataSet(&dataset);
  db_.SetActive(true);
  ASSERT_TRUE(db_.Active());
  db_.SetActive(true);
  EXPECT_EQ(Scalar("select count(*) from sys.sysinfo"), "1");
  db_.SetActive(false);
  EXPECT_FALSE(db_.Active());
  db_.SetActive(false);
  // Setting Active to the value it already has sends nothing, so the five lines above leave one
  // true between two false notices.
  EXPECT_EQ(dataset.notices, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(db_.DbBase().Handle(), nullptr);
  // The recorder is local and ends with this body, while the fixture's component lives on and
  // would still hold its address.
  db_.DetachDataSet(&dataset);
}

TEST_F(SaDbTest, DestroyingTheComponentLetsGoOfItsDataSets) {
  Recorder dataset;
  {
    // The inner block destroys the component, still connected, before the recorder, which can then
    // be inspected.
    TSaDb db;
    Configure(db, file_);
    db.AttachDataSet(&dataset);
    db.SetActive(true);
  }
  EXPECT_TRUE(dataset.destroyed);
}

TEST_F(SaDbTest, AFailedLoginLeavesTheComponentClosed) {
  TSaConnectParams params = db_.ConnectParams();
  params.LoginPwd = "wrong";
  db_.SetConnectParams(params);
  try {
    db_.SetActive(true);
    FAIL() << "a wrong password connects";
  } catch (const SaException& e) {
    // The server refused the login, so the kind is a database error with the server's code. A
    // bridge that fails to load gives a usage error with code 0 instead.
    EXPECT_EQ(e.ErrorKind(), kSaDatabaseError);
    EXPECT_EQ(e.ErrorCode(), -103);
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_FALSE(db_.Active());
  EXPECT_EQ(db_.DbBase().Handle(), nullptr);
}

TEST_F(SaDbTest, ReadsTheDatabaseSettingsAtConnect) {
  db_.SetActive(true);
  EXPECT_FALSE(db_.DbBase().CaseSensitive());
  EXPECT_FALSE(db_.DbBase().NoBlankPadding());
  EXPECT_FALSE(db_.DbBase().RowCounts());

  TSaDb unpadded;
  // The last argument false creates the database without blank padding, the only setting here that
  // differs from the fixture's file.
  Configure(unpadded, testing_gw::MakeSaDatabase(tmp_, "unpadded.db", false));
  unpadded.SetActive(true);
  EXPECT_TRUE(unpadded.DbBase().NoBlankPadding());
}

// The statements each generation runs after connecting, seen through the
// client library's debug messages.
TEST_F(SaDbTest, AfterConnectStatementsByGenerationAndOptions) {
  // The two flags say which statements must be seen after connecting: the first from sa70 on, the
  // second only in the case with doSequenced.
  struct Case {
    TSaVersion version;
    TSaDbOptions options;
    bool ansi_off;
    bool row_counts_on;
  } cases[] = {
      {sa60, {}, false, false},
      {sa70, {}, true, false},
      {sa90, {doSequenced}, true, true},
  };
  for (const Case& c : cases) {
    // Declared before the component, so the bridge's folder is removed only after the component is
    // gone.
    TempDir folder;
    CopyBridgeAs(folder.path(), c.version);
    TSaDb db;
    Configure(db, file_, "debug=yes");
    db.SetSaVersion(c.version);
    db.SetSaSysDllPath(folder.path());
    db.SetOptions(c.options);
    std::vector<std::string> statements;
    // Must be set before connecting, because the statements of interest run inside
    // SetActive(true).
    db.OnDebugMessage = [&](TSaDb*, const std::string& text) { statements.push_back(text); };
    db.SetActive(true);
    // Looks for the statement anywhere in a message, so other text around it does not matter.
    auto ran = [&](const std::string& sql) {
      for (const std::string& s : statements) {
        if (s.find(sql) != std::string::npos) return true;
      }
      return false;
    };
    EXPECT_EQ(ran("SET OPTION ANSI_UPDATE_CONSTRAINTS = 'OFF'"), c.ansi_off) << c.version;
    EXPECT_EQ(ran("SET OPTION ROW_COUNTS = 'ON'"), c.row_counts_on) << c.version;
    EXPECT_FALSE(db.DbBase().RowCounts()) << "the database's own setting is kept";
    // With doSequenced row counts stay on: switching them is left alone.
    statements.clear();
    // The list was just emptied, so what is found next comes from these two calls and not from the
    // connect. Without doSequenced they must run a statement.
    db.RowCountsOn();
    db.RowCountsOff();
    EXPECT_EQ(ran("ROW_COUNTS"), !c.options.Contains(doSequenced)) << c.version;
  }
}

// The after-connect step fails: nothing stays open and the next connect
// starts afresh.
class FailingAfterConnect : public TSaDbBase {
 public:
  bool fail = true;

 protected:
  void AfterConnect() override {
    // The regular step completes first, so the exception strikes a connection that is fully open
    // and has to be closed again.
    TSaDbBase::AfterConnect();
    if (fail) throw std::runtime_error("after-connect step failed");
  }
};

TEST_F(SaDbTest, AFailingAfterConnectStepDisconnects) {
  FailingAfterConnect core;
  core.SetSaVersion(sa80);
  core.SetSaSysDllPath(GW_BIN_DIR);
  core.ConnectParams() = db_.ConnectParams();
  // The original exception type must come through; the cleanup may not replace it.
  EXPECT_THROW(core.SetConnected(true), std::runtime_error);
  EXPECT_FALSE(core.Connected());
  EXPECT_EQ(core.Handle(), nullptr);
  // The same object is used again, which shows that the failure left no state that blocks a later
  // connect.
  core.fail = false;
  core.SetConnected(true);
  EXPECT_TRUE(core.Connected());
}

// Counts the rows of table t over the component's connection.
class TransactionTest : public SaDbTest {
 protected:
  // The base set-up comes first because it prepares db_; the table can only be created once that
  // is connected.
  void SetUp() override {
    SaDbTest::SetUp();
    db_.SetActive(true);
    Exec("create table t (id integer)");
  }
  std::string Rows() { return Scalar("select count(*) from t"); }
};

// Outside an explicit transaction the components commit after each success, so the first rollback
// has nothing to undo. Row 2 is then undone by the rollback and row 3 kept by the commit, which
// makes two rows.
TEST_F(TransactionTest, WithoutDatabaseTransactionsEachStatementIsCommitted) {
  Exec("insert into t values (1)");
  db_.Rollback();
  EXPECT_EQ(Rows(), "1") << "committed as soon as it succeeded";

  db_.StartTransaction();
  EXPECT_TRUE(db_.DbBase().InExplicitTransaction());
  Exec("insert into t values (2)");
  db_.Rollback();
  EXPECT_FALSE(db_.DbBase().InExplicitTransaction());
  EXPECT_EQ(Rows(), "1") << "held back until the rollback";

  db_.StartTransaction();
  Exec("insert into t values (3)");
  db_.Commit();
  db_.Rollback();
  EXPECT_EQ(Rows(), "2");
}

TEST_F(TransactionTest, WithDatabaseTransactionsNothingIsCommittedByTheComponents) {
  // From here on the automatic commit is off: the insert below stays pending and the rollback
  // removes it.
  db_.SetOptions({doSaTransactions});
  Exec("insert into t values (1)");
  db_.Rollback();
  EXPECT_EQ(Rows(), "0");

  db_.StartTransaction();
  // With this option StartTransaction opens no transaction of the component's own. Commit and
  // Rollback still reach the database, so the row committed below survives.
  EXPECT_FALSE(db_.DbBase().InExplicitTransaction());
  Exec("insert into t values (2)");
  db_.Commit();
  db_.Rollback();
  EXPECT_EQ(Rows(), "1");
}

TEST_F(TransactionTest, AFailedStatementIsRolledBackAndKeepsItsError) {
  db_.StartTransaction();
  Exec("insert into t values (1)");
  // Row 1 is committed first, so the rollback that follows the failing statement cannot take it
  // away.
  db_.Commit();
  TSaDsBase ds;
  ds.SetDbBase(&db_.DbBase());
  try {
    ds.Execute("insert into t select id from absent_table", nullptr);
    FAIL();
  } catch (const SaException& e) {
    EXPECT_EQ(e.ErrorKind(), kSaDatabaseError);
    // The rollback after the failure is a request of its own; the code must still be that of the
    // failed statement.
    EXPECT_EQ(e.ErrorCode(), -141);
  }
  EXPECT_EQ(ds.RowsAffected(), 0);
  EXPECT_EQ(Rows(), "1");
}

TEST(SaConnectionName, TimeOfDayWithACounterWithinOneMillisecond) {
  // A frozen clock puts all three calls in the same millisecond, which forces the counter into
  // play.
  vcl::SetNowSource([] { return vcl::EncodeDate(2026, 12, 17) + vcl::EncodeTime(9, 5, 30, 120); });
  const std::string first = SaConnectionName();
  const std::string second = SaConnectionName();
  const std::string third = SaConnectionName();
  // Restores the real clock at once, since the replaced source would stay in force after this
  // test.
  vcl::SetNowSource(nullptr);
  // Parts are not padded with zeros, so 09:05:30.120 gives 9_5_30_120. The first name has no
  // counter and the second starts it at 1.
  EXPECT_EQ(first, "cn9_5_30_120");
  EXPECT_EQ(second, "cn9_5_30_120_1");
  EXPECT_EQ(third, "cn9_5_30_120_2");
}

TEST_F(SaDbTest, WaitHandlerDecidesOnCancelling) {
  int calls = 0;
  EXPECT_FALSE(db_.DoWait(1)) << "no handler";
  db_.OnWait = [&](TSaDb* sender, TSaOnWaitAction& action) {
    EXPECT_EQ(sender, &db_);
    ++calls;
    // Changes the action only when it arrives as waContinue. Kind 1 starts that way and ends as
    // waCancel, so DoWait returns true; kind 0 is left alone and returns false.
    if (action == waContinue) action = waCancel;
  };
  EXPECT_TRUE(db_.DoWait(1));
  EXPECT_FALSE(db_.DoWait(0)) << "kind 0 starts with waNone";
  EXPECT_EQ(calls, 2);
}

TEST_F(SaDbTest, BridgeEventsReachTheHandlers) {
  db_.SetActive(true);
  std::vector<std::string> heard;
  db_.OnStartRequest = [&](TSaDb* sender) { heard.push_back(sender == &db_ ? "start" : "?"); };
  db_.OnFinishRequest = [&](TSaDb*) { heard.push_back("finish"); };
  db_.OnMessage = [&](TSaDb*, TSaMsgType type, int32_t, const std::string& text) {
    heard.push_back(std::to_string(type) + " " + text);
  };
  // Sent by the server while the statement runs, so its text must arrive between the start and
  // finish of that request.
  Exec("message 'hello' type warning to client");
  EXPECT_EQ(heard, (std::vector<std::string>{"start", "1 hello", "finish", "start", "finish"}))
      << "the statement, then its automatic commit";

  int waits = 0;
  db_.OnWait = [&](TSaDb*, TSaOnWaitAction& action) {
    ++waits;
    action = waCancel;
  };
  try {
    // Counts to 300 million so that the request runs long enough for a wait event to come. The
    // handler then cancels at the first one.
    Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000000) "
         "select count(*) from n");
    FAIL() << "the request was not cancelled";
  } catch (const SaException& e) {
    EXPECT_EQ(e.ErrorCode(), -299);
  }
  // One cancel is enough: no further wait event may arrive before the request ends.
  EXPECT_EQ(waits, 1);
}

TEST_F(SaDbTest, ActiveReadFromAStoredFormConnectsWhenLoaded) {
  db_.BeginLoading();
  // While loading, the value is only remembered, as the other properties may not have been read
  // yet. Loaded then carries out the connect.
  db_.SetActive(true);
  EXPECT_FALSE(db_.Active());
  db_.Loaded();
  EXPECT_TRUE(db_.Active());
}

TEST_F(SaDbTest, AHandlerThatThrowsFailsTheCallThatFiredIt) {
  db_.SetActive(true);
  db_.OnStartRequest = [](TSaDb*) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(Exec("create table t (id integer)"), std::runtime_error);
  db_.OnStartRequest = nullptr;
  // A different table name is used, so the result does not depend on whether the first statement
  // reached the server. It shows that the connection still works after the handler's exception.
  Exec("create table u (id integer)");
}

TEST_F(SaDbTest, SharedNameIsTrimmedAndAnEqualNameChangesNothing) {
  db_.SetSharedName("a");
  db_.SetActive(true);
  // The name is trimmed before it is compared, so this equals "a" and must not close the
  // connection as a real change does below.
  db_.SetSharedName(" a ");
  EXPECT_TRUE(db_.Active());
  EXPECT_EQ(db_.SharedName(), "a");
  db_.SetSharedName("b");
  EXPECT_FALSE(db_.Active());
}

}  // namespace
}  // namespace sadata_test
