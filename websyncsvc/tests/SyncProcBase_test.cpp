// The life of a process: its tasks, its start, the end of a failed and of a
// successful process.
#include "websyncsvc/SyncProcBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "kivlib/kivLogs.h"
#include "testing/Eventually.h"
#include "websyncsvc/tests/support/ProcessFixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using websyncsvc_test::ProcessFixture;

// Adds nothing to the fixture. A test builds a process with Make, from task markup, an optional
// initial SQL and optional answer lines, and drives it with Run, whose result is the success of
// the process. What happened is then read back from the log, the database rows, the unsent reports
// and the SMTP sink.
class SyncProcBaseTest : public ProcessFixture {};

TEST_F(SyncProcBaseTest, MakesTheTasksOfTheKnownTypesAndListsThem) {
  // Of these four tasks only "comment" and "var_set" appear in the list logged below. Neither
  // "none" nor an unknown type makes a task, and the process still succeeds.
  TSyncProcBase& process = Make(Task("comment", "say \"hi\"") + Task("none", "skipped") +
                                Task("bogus", "odd") + Task("var_set", "vars"));
  EXPECT_TRUE(log_.Has("TSyncProcBase \"proc\" creating"));
  EXPECT_TRUE(log_.Has("\tUnknown task type \"bogus\""));
  // The list doubles the quotes inside a name, while the start line checked further down writes
  // the same name undoubled.
  EXPECT_TRUE(log_.Has("\tTStComment: \"say \"\"hi\"\"\", TStSetVar: \"vars\"")) << log_.text();
  EXPECT_TRUE(log_.Has("Finished creating tasks"));
  // Read before Run, so the variable must be set while the process is made, in time for the first
  // SQL that uses it.
  EXPECT_EQ(process.fVars.GetValue("db_username"), testing_gw::kSaUser);

  ASSERT_TRUE(Run());
  EXPECT_TRUE(log_.Has("\tStarting task \"say \"hi\"\""));
  EXPECT_TRUE(log_.Has("\tTask \"vars\" finished Success"));
  EXPECT_TRUE(log_.Has("\tTask processing finished"));
  EXPECT_TRUE(log_.Has("Process \"proc\" done Success"));
  // Whatever the run indented must be undone by its end, or the next lines written to this log
  // would be shifted.
  EXPECT_EQ(ProcessLog().Indent(), 0);
}

TEST_F(SyncProcBaseTest, NoTasksFinishesAsSuccessAndBlankInitSqlRunsNothing) {
  // An initial SQL of only spaces and a tab counts as none, so not even its heading is logged.
  Make("", " \t ");
  EXPECT_TRUE(Run());
  EXPECT_FALSE(log_.Contains("Initialization:"));
  EXPECT_TRUE(log_.Has("\tDone process (Success)"));
}

TEST_F(SyncProcBaseTest, InitSqlRunsFirstAndItsFailureFailsWithoutATask) {
  Make(Task("comment", "c"), "insert into item values (1, 'a')");
  EXPECT_TRUE(Run());
  EXPECT_TRUE(log_.Has("\tInitialization:\r\ninsert into item values (1, 'a')"));
  EXPECT_EQ(Rows("select id from dorvik.item"), std::vector<std::string>{"1"});

  // The first run has already logged its "Starting task" line, which would spoil the check for its
  // absence below.
  log_.Clear();
  Make(Task("comment", "c"), "insert into missing values (1)");
  EXPECT_FALSE(Run());
  EXPECT_FALSE(log_.Contains("Starting task"));
  EXPECT_TRUE(log_.Has("Process \"proc\" done Failure"));
}

TEST_F(SyncProcBaseTest, FirstTaskFailsTheProcessRunsOnErrorOnceAndRollsBack) {
  // With transactions on, so that the failure has something to roll back.
  Connect(true);
  const std::string marker = dir_.File("marker");
  const std::string script = dir_.File("onerror.sh");
  // The script appends instead of overwriting: a second execution would leave "run" twice and fail
  // the comparison with a single line.
  testing_gw::WriteFile(script, "#!/bin/sh\necho run >> '" + marker + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  options_.DbOnError = script;
  NoMailServer();

  // var_read fails both by its empty section and, being first, aborts.
  Make(Task("var_read", "first", "<section>vars</section>") + Task("comment", "second"),
       "insert into item values (7, 'kept only on success')",
       {"#Section - vars", "name,value", ""});
  EXPECT_FALSE(Run());
  EXPECT_TRUE(log_.Has("\tTask \"first\" finished Failure"));
  EXPECT_TRUE(log_.Has("\tAborting process (task done)"));
  EXPECT_FALSE(log_.Contains("Starting task \"second\""));
  EXPECT_TRUE(log_.Has("\tExecuting onerror command \"" + script + "\""));
  EXPECT_TRUE(log_.Contains("\tresult "));
  // The command runs as a process of its own, so its output is waited for and not expected to be
  // there once Run returns.
  ASSERT_TRUE(testing_gw::Eventually([&] { return !testing_gw::ReadFile(marker).empty(); },
                                     "the on-error command runs"));
  EXPECT_EQ(testing_gw::ReadFile(marker), "run\n");
  EXPECT_TRUE(log_.Has("\tRollbacking transaction"));
  EXPECT_THAT(UnsentDebug(), HasSubstr("Rollbacking transaction in process proc\r\n\r\n"));
  // Row 7 came from the initial SQL, so that SQL belongs to the same transaction as the tasks and
  // is undone with them.
  EXPECT_TRUE(Rows("select id from dorvik.item").empty());
}

TEST_F(SyncProcBaseTest, OnErrorCommandThatCannotStartIsLogged) {
  options_.DbOnError = dir_.File("no-such-program");
  // A "transaction" task fails whenever it runs, which makes it a handy way to reach the on-error
  // command.
  Make(Task("transaction", "t"));
  EXPECT_FALSE(Run());
  EXPECT_TRUE(log_.Contains("\tFailed to execute \"" + options_.DbOnError + "\" Exception"))
      << log_.text();
}

// The mails made of the database's messages go out only once the rows'
// deletion committed: a process that rolls back mails nothing of them and
// leaves the rows for the next run.
TEST_F(SyncProcBaseTest, DatabaseMessagesAreMailedOnlyOnceTheirDeletionCommitted) {
  // rows_back tells whether both messages are in the table again after the run. In the third case
  // the process fails too, but without a transaction the deletion stands, so the messages must be
  // mailed.
  const struct {
    const char* name;
    bool transactions;
    bool fails;
    bool rows_back;
  } cases[] = {{"committed", true, false, false},
               {"rolled back", true, true, true},
               {"no transaction", false, true, false}};
  // The sink keeps the sessions of the earlier cases, so the expected number grows by one with
  // each case.
  size_t sessions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(c.transactions);
    ASSERT_TRUE(dm_.ExecSql("delete from sync_log_data", false));
    ASSERT_TRUE(dm_.ExecSql("insert into sync_log_data values ('e', 'disk full')", false));
    ASSERT_TRUE(dm_.ExecSql("insert into sync_log_data values ('w', 'slow')", false));
    // Commits the rows before the process starts. Otherwise its rollback would take these inserts
    // back as well, and the second case would count 0 rows instead of 2.
    if (c.transactions) dm_.saDb().Commit();
    log_.Clear();
    Make(c.fails ? Task("transaction", "fails") : Task("comment", "c"));
    EXPECT_EQ(Run(), !c.fails);
    EXPECT_TRUE(log_.Has("\t[         e] disk full"));
    EXPECT_TRUE(log_.Has("\t[         w] slow"));
    EXPECT_EQ(Rows("select count(*) from dorvik.sync_log_data"),
              std::vector<std::string>{c.rows_back ? "2" : "0"});

    // Without "###" a message is an error report entry, mailed after the
    // transaction's end.
    ASSERT_TRUE(smtp_.WaitForSessions(++sessions));
    std::string mailed;
    const auto all = smtp_.Sessions();
    // Joins the mails of the latest session, since the message may stand in any of them. The
    // rolled back case has a session as well, so the absence is checked against mail that really
    // went out.
    for (const auto& mail : all.back().mails) mailed += mail.data;
    EXPECT_EQ(mailed.find("[         e] disk full") != std::string::npos, !c.rows_back) << mailed;
    EXPECT_THAT(mails_.OutboxMails(), ::testing::IsEmpty());
    if (!c.transactions) continue;
    const std::vector<std::string> lines = log_.lines();
    const auto sent = std::find(lines.begin(), lines.end(), "\tSending emails finished Success");
    const auto end = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line == "\tCommiting transaction" || line == "\tRollbacking transaction";
    });
    // If neither end line was logged, end is lines.end(), which cannot come before sent, so the
    // check fails then too.
    EXPECT_LT(end, sent);
  }
}

// After a crash between the spooling and the release, the rows decide: a
// batch whose rows are still in the table never goes (they make it again),
// one whose rows are gone goes.
TEST_F(SyncProcBaseTest, BatchLeftByACrashFollowsItsRows) {
  for (const bool rows_remain : {true, false}) {
    SCOPED_TRACE(rows_remain);
    ASSERT_TRUE(dm_.ExecSql("delete from sync_log_data", false));
    if (rows_remain) {
      ASSERT_TRUE(dm_.ExecSql("insert into sync_log_data values ('e', 'x')", false));
    }
    // Plays the run that crashed: it spools its batch under the line of the database row and never
    // releases it.
    TEMailUserMessages crashed(options_, dump_);
    crashed.QueueUserMail("u@example.test", "s", "b");
    ASSERT_FALSE(crashed.SpoolUserMessages({TSyncProcBase::DbMessageLine("e", "x")}).empty());
    // A spooled batch does not count as outbox mail until it is released.
    EXPECT_THAT(crashed.OutboxMails(), ::testing::IsEmpty());

    log_.Clear();
    // The callback gets the lines stored with the batch and answers whether their rows are still
    // in the table: true discards the batch, false releases it.
    crashed.RecoverOutbox([&](const std::vector<std::string>& rows) {
      return TSyncProcBase::DbMessagesRemain(dm_, rows);
    });
    EXPECT_EQ(crashed.OutboxMails().size(), rows_remain ? 0u : 1u);
    EXPECT_EQ(log_.Contains("Outbox: mails of an unfinished process discarded"), rows_remain);
    EXPECT_EQ(log_.Has("Outbox: 1 mails of earlier runs waiting"), !rows_remain);
  }
}

TEST_F(SyncProcBaseTest, MissingMessageTableIsReportedWithoutFailingTheProcess) {
  // Without the table, reading the messages raises a database exception. It goes to the debug
  // report, while the result of the process stays success.
  ASSERT_TRUE(dm_.ExecSql("drop table sync_log_data", false));
  NoMailServer();  // the reports stay to be read
  Make(Task("comment", "c"));
  EXPECT_TRUE(Run());
  EXPECT_THAT(UnsentDebug(), HasSubstr("\" while getting messages from DB"));
  EXPECT_THAT(UnsentDebug(), HasSubstr("Exception SaException with message\""));
}

}  // namespace
