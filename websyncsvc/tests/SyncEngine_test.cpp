// The engine on its own thread with a stopped clock: scheduling, the
// control pipe, runs over a real database file, shutdown, log routing and
// progress lines.
#include "websyncsvc/tests/SyncEngineFixture.h"

#include "kivlib/kivAppConsts.h"

namespace {

using sync_test::SyncEngineTest;
using testing_gw::Eventually;

// The mails of the session, their quoted-printable soft line breaks taken
// out.
std::string MailsText(const testing_gw::SmtpSinkSession& session) {
  std::string all;
  for (const auto& mail : session.mails) all += mail.data;
  // A long line is broken by "=" and a line break, which may fall inside a phrase: "on=\r\nly"
  // must read "only" to be found. After an erase the search goes on from the same position, since
  // the rest of the text has moved up to it.
  for (size_t at = all.find("=\r\n"); at != std::string::npos; at = all.find("=\r\n", at))
    all.erase(at, 3);
  return all;
}

TEST_F(SyncEngineTest, FirstRunWaitsARandomFiveToTwentySeconds) {
  int asked = 0;  // the count the engine draws from
  // The delay is 5000 ms plus a draw below 15000: a draw of 0 gives 5000 and the highest, 14999,
  // gives 19999. Twenty seconds itself is never reached.
  const struct {
    const char* what;
    TGwEngine::TRandomSource random;
    int lowest;
    int highest;
  } cases[] = {
      {"the lowest draw",
       [&](int count) {
         asked = count;
         return 0;
       },
       5000, 5000},
      {"the highest draw",
       [&](int count) {
         asked = count;
         return count - 1;
       },
       19999, 19999},
      {"the engine's own source", nullptr, 5000, 19999},
  };
  for (const auto& c : cases) {
    // StartEngine hands this source to the new engine, so it has to be set first. The null of the
    // last case leaves it empty, and the engine then draws for itself.
    random_ = c.random;
    // The waits below search all captured lines, so those of the previous engine would satisfy
    // them at once.
    log_.Clear();
    StartEngine();
    ASSERT_TRUE(WaitLogged("Initial scheduling"));
    ASSERT_TRUE(Eventually([&] { return LastScheduledDelay() >= 0; }, "the first delay"));
    const int delay = LastScheduledDelay();
    EXPECT_GE(delay, c.lowest) << c.what;
    EXPECT_LE(delay, c.highest) << c.what;
    // The engine's own source does not set the count, which would still be the one from the case
    // before.
    if (c.random) {
      EXPECT_EQ(asked, 15000) << c.what;
    }
    // Not before the delay has passed (counted from when the engine armed
    // it, once it waits again).
    ASSERT_TRUE(EngineIdle());
    // One millisecond short of the delay, for example 4999 of 5000. Waiting for the engine to be
    // idle again gives a run started too early the time to show in the log.
    clock_.Advance(delay - 1);
    ASSERT_TRUE(EngineIdle());
    EXPECT_FALSE(Logged("Starting synchronization processes")) << c.what;
    clock_.Advance(1);
    ASSERT_TRUE(WaitLogged("Starting synchronization processes")) << c.what;
    ASSERT_TRUE(AdvanceUntilLogged("Synchronization finished Success")) << log_.text();
    // Joins the engine's thread. The next StartEngine assigns a new thread to the same member,
    // which would end the program if the old one were still joinable.
    StopEngine();
  }
}

TEST_F(SyncEngineTest, AfterARunTheIntervalCountsWithAOneMinuteFloor) {
  const struct {
    int interval;
    int delay;
    bool too_small;
  } cases[] = {{30000, 60000, true}, {60000, 60000, false}, {90000, 90000, false}};
  // One engine serves all the cases. The options file is rewritten between runs and the new
  // interval takes effect without a restart, so a run reads the options again.
  StartEngine();
  for (const auto& c : cases) {
    options_.interval = c.interval;
    WriteOptions();
    RunOnce("Success");
    EXPECT_EQ(LastScheduledDelay(), c.delay) << c.interval;
    // The line names the interval, so the log can keep growing over the cases without one matching
    // another's line.
    EXPECT_EQ(Logged("Too small interval " + std::to_string(c.interval) +
                     " ms specified, 1 minute will be used"),
              c.too_small)
        << c.interval;
  }
}

TEST_F(SyncEngineTest, ManualModeArmsNothingButStartSyncStillRunsOnce) {
  options_.manual = true;
  WriteOptions();
  // The fixture's constructor has already loaded the automatic mode; without a second load the
  // engine would start with that.
  ASSERT_TRUE(LoadOptions());
  StartEngine();
  ASSERT_TRUE(WaitLogged("working in Manual mode"));
  // Well past the longest first delay of 19999 ms, so a run armed by mistake would have come due.
  clock_.Advance(60000);
  EXPECT_EQ(LastScheduledDelay(), -1);
  RunOnce("Success");
  // Logged once at the start and once after the run, where the automatic mode would arm the next
  // one.
  EXPECT_EQ(Count("working in Manual mode"), 2u);
  EXPECT_EQ(LastScheduledDelay(), -1);
  // Only the part from the first line break is compared, because the first line now ends in the
  // time of the run.
  EXPECT_EQ(Pipe("status").substr(Pipe("status").find("\r\n")), "\r\nMode: Manual");
}

TEST_F(SyncEngineTest, PipeReplies) {
  FileVersionInfo.FileVersion = "2.0.0.7";
  StartEngine();
  EXPECT_EQ(Pipe("status"), "Sync process: Not active, Last execution: \r\nMode: Automatic");
  EXPECT_EQ(Pipe("version"), "Version 2.0.0.7");
  // Commands are matched with their exact case, and an empty request is an unknown command like
  // any other.
  EXPECT_EQ(Pipe("Start sync"), "unknown command");
  EXPECT_EQ(Pipe("START SYNC"), "unknown command");
  EXPECT_EQ(Pipe(""), "unknown command");
  // The mode comes from the options file only; the replies say so.
  EXPECT_EQ(Pipe("set manual mode"), "Cannot set manual mode option\r\nMode: Automatic");
  const size_t scheduled = Count("Setting next sync time");
  // Refused just like the manual request, but it has a side effect: the next run is armed anew,
  // which the count taken before it proves.
  EXPECT_EQ(Pipe("set automatic mode"), "Cannot set manual mode option\r\nMode: Automatic");
  EXPECT_EQ(Count("Setting next sync time"), scheduled + 1) << "an idle engine arms the next run";
  EXPECT_TRUE(Logged("Cannot set manual mode option"));
  EXPECT_TRUE(Logged("PIPE command \"version\" finished \"Version 2.0.0.7\""));

  RunOnce("Success");
  const std::string status = Pipe("status");
  EXPECT_TRUE(status.starts_with("Sync process: Not active, Last execution: Success 20")) << status;
  // The version is a global that other tests share, so it is put back to empty.
  FileVersionInfo.FileVersion.clear();
}

TEST_F(SyncEngineTest, StartSyncWhileBusyStartsNothing) {
  StartRunAndFinishFirstProcess();
  // The run waits for the clock between its processes.
  EXPECT_TRUE(Pipe("status").starts_with("Sync process: Running   , Last execution: \r\n"));
  EXPECT_EQ(Pipe("start sync"), "Sync process currently running\r\nPlease try again a bit later");
  ASSERT_TRUE(AdvanceUntilLogged("Synchronization finished Success"));
  // Gives a start that had been queued instead of refused the time to run, before the starts are
  // counted.
  clock_.Advance(1000);
  EXPECT_EQ(Count("Starting synchronization processes"), 1u);
}

TEST_F(SyncEngineTest, TestEmailSendsBothReports) {
  StartEngine();
  EXPECT_EQ(Pipe("test email"), "Trying to send alert emails\r\nSending...\r\nSent") << log_.text();
  ASSERT_TRUE(smtp_.WaitForSessions(1));
  const auto sessions = smtp_.Sessions();
  ASSERT_EQ(sessions[0].mails.size(), 2u);
  const std::string text = MailsText(sessions[0]);
  const std::string hello = "This email was sent by gateway only for testing purposes";
  // The first and the last occurrence differ only when the phrase is there twice, once in each
  // mail. If it is missing both searches give npos, and the check fails as well.
  EXPECT_NE(text.find(hello), text.rfind(hello)) << text;
  smtp_.Stop();
  EXPECT_EQ(Pipe("test email"), "Trying to send alert emails\r\nSending...\r\nFailed to send");
}

TEST_F(SyncEngineTest, AFailedProcessEndsTheRunAndTheRestDoNotRun) {
  // Each process leaves a trace of its own through its initial SQL. The unknown table makes the
  // second one fail, and the third one's table name must then not turn up in the log.
  WriteSyncConfig({{"first", "create table first_ran (x int)"},
                   {"second", "select * from no_such_table"},
                   {"third", "create table third_ran (x int)"}});
  StartEngine();
  RunOnce("Failure");
  EXPECT_TRUE(Logged("Process \"first\" done Success"));
  EXPECT_TRUE(Logged("Process \"second\" done Failure"));
  EXPECT_TRUE(Logged("Process failed - aborting..."));
  EXPECT_FALSE(Logged("Process \"third\" done Success"));
  EXPECT_FALSE(log_.Contains("third_ran"));
  EXPECT_TRUE(Pipe("status").starts_with("Sync process: Not active, Last execution: Failed 20"));
  // A failed run is followed by the normal interval, with no quicker retry.
  EXPECT_EQ(LastScheduledDelay(), 60000);
}

TEST_F(SyncEngineTest, RunsThatCannotStartFailAndTheNextIsScheduled) {
  // The database path set by a case stays in the options for those after it, so the case with the
  // path that does not open comes last.
  const struct {
    const char* what;
    std::string sync_config;  // written as the configuration file
    std::string db_version;
    std::string db_file;  // "" keeps the database
    std::string line;     // logged by the failed run
  } cases[] = {
      {"config does not parse", "<sync><processes>", "sa08", "",
       "ERROR: Failed to process sync config file"},
      {"no processes", "<sync><processes/></sync>", "sa08", "", "ERROR: No processes available"},
      // The connection cannot be configured: the step raises.
      {"no client software", sync_test::SyncConfigXml({{"p", ""}}), "sa05", "",
       "unable to locate Sybase Anywhere DLLs"},
      {"database does not open", sync_test::SyncConfigXml({{"p", ""}}), "sa08",
       files_.File("missing/none.db"), "ERROR: Unable to open DB"},
  };
  StartEngine();
  for (const auto& c : cases) {
    // Written as raw text, because the first two configurations could not be produced by the
    // fixture's own writer.
    testing_gw::WriteFile(options_.sync_config, c.sync_config);
    if (!c.db_file.empty()) options_.db_file = c.db_file;
    options_.db_version = c.db_version;
    WriteOptions();
    // Taken before the run, so that the wait below is for this run's mail and not for one of an
    // earlier case.
    const size_t sessions = smtp_.Sessions().size();
    RunOnce("Failure");
    EXPECT_TRUE(log_.Contains(c.line)) << c.what;
    EXPECT_EQ(LastScheduledDelay(), 60000) << c.what;
    // The error report went out at the run's end.
    ASSERT_TRUE(smtp_.WaitForSessions(sessions + 1)) << c.what;
    const std::string mails = MailsText(smtp_.Sessions().back());
    EXPECT_NE(mails.find(c.line), std::string::npos) << c.what << mails;
  }
  EXPECT_NE(MailsText(smtp_.Sessions().back()).find("Unable to open Database"), std::string::npos);
}

TEST_F(SyncEngineTest, ShutdownWhileIdleEndsTheLoopAtOnce) {
  StartEngine();
  ASSERT_TRUE(WaitLogged("Initial scheduling"));
  // The clock is not moved after this: an idle engine must end its loop without waiting for the
  // run it has armed.
  RequestShutdown();
  ASSERT_TRUE(Eventually([&] { return LoopEnded(); }, "the loop ends"));
  EXPECT_TRUE(Logged("Posting WM_QUIT"));
  EXPECT_FALSE(Logged("Starting synchronization processes"));
}

TEST_F(SyncEngineTest, ShutdownDuringARunLetsTheProcessEndAndStartsNoOther) {
  StartRunAndFinishFirstProcess();
  RequestShutdown();
  ASSERT_TRUE(WaitLogged(
      "WARNING: Unable to shutdown while processes active. Shutdown sheduled after process "
      "completion"));
  EXPECT_FALSE(LoopEnded());
  // The run is waiting for the clock between two processes, so the loop can end only if the test
  // keeps moving time.
  ASSERT_TRUE(Eventually(
      [&] {
        clock_.Advance(100);
        return LoopEnded();
      },
      "the loop ends after the run"));
  EXPECT_FALSE(Logged("Process \"second\" done Success"));
  // A run cut short by a shutdown still ends as a success, although its second process never ran.
  EXPECT_TRUE(Logged("Synchronization finished Success"));
  EXPECT_TRUE(Logged("Posting WM_QUIT"));
}

TEST_F(SyncEngineTest, ASecondShutdownEndsTheLoopAtOnce) {
  StartRunAndFinishFirstProcess();
  RequestShutdown();
  // The first request is only put off until the process ends; the second one drops the run. No
  // clock step is needed, and the fixture's StopEngine relies on this when it posts twice.
  RequestShutdown();
  ASSERT_TRUE(Eventually([&] { return LoopEnded(); }, "the loop ends"));
  EXPECT_TRUE(Logged("Repeat shutdown request received. KILLING ALL"));
  EXPECT_FALSE(Logged("Synchronization finished Success"));
}

TEST_F(SyncEngineTest, ShutdownOverThePipe) {
  StartEngine();
  EXPECT_EQ(Pipe("shutdown"), "Shutdown initiated");
  // The reply comes before the loop has ended, so the end is polled for, with the clock moving 10
  // ms on each try.
  ASSERT_TRUE(Eventually(
      [&] {
        clock_.Advance(10);
        return LoopEnded();
      },
      "the loop ends"));
}

TEST_F(SyncEngineTest, LogLinesGoToOneReportEachByTheirOwnText) {
  // "Exception" goes before the error marks, so a line with both lands in the debug report alone.
  // The marks count only in their exact case and with the blank after them. Text passed through
  // OutsideData never counts, and its control characters are written out as escapes, which keeps
  // it on one line.
  const struct {
    std::string message;
    std::string written;  // the line as written, after its stamp
    bool debug;
    bool error;
  } cases[] = {
      {"x Exception \"E\" (ERROR: both)", "x Exception \"E\" (ERROR: both)", true, false},
      {"ERROR: Unable to open DB", "ERROR: Unable to open DB", false, true},
      {"ERROR LOG: from the database", "ERROR LOG: from the database", false, true},
      {"MAIL: bounced", "MAIL: bounced", false, true},
      {"error: lower case", "error: lower case", false, false},
      {"ERROR:no blank", "ERROR:no blank", false, false},
      // Outside data never routes a line, nor starts one.
      {"Setting #v# = \"" + OutsideData("x\r\nERROR: forged") + "\"",
       "Setting #v# = \"x\\r\\nERROR: forged\"", false, false},
      {"Value " + OutsideData("Exception MAIL: \x01"), "Value Exception MAIL: \\x01", false, false},
      {"ERROR: site value " + OutsideData("v"), "ERROR: site value v", false, true},
  };
  for (const auto& c : cases) {
    // Fresh reports for each case, so that a text found in one can only come from the line just
    // logged.
    TEMailUserMessages messages(gw_options_, dumper_);
    EMailMessages = &messages;
    log_.Clear();
    Log(c.message);
    ASSERT_EQ(log_.lines().size(), 1u) << c.written;
    EXPECT_EQ(log_.lines()[0], c.written);
    EXPECT_EQ(messages.DebugReport().find(c.written) != std::string::npos, c.debug) << c.written;
    EXPECT_EQ(messages.ErrorReport().find(c.written) != std::string::npos, c.error) << c.written;
  }
  // The loop's object is gone by now, so the global goes back to the fixture's own.
  EMailMessages = &messages_;
}

TEST_F(SyncEngineTest, ProgressLinesComeOncePerTextEveryFiveSeconds) {
  // On a thread of its own, as the engine's window belongs to its thread's
  // queue, which takes this test's clock.
  std::thread engine_thread([&] {
    TSyncEngine engine(clock_);
    std::vector<int> logged_at;
    for (int second = 0; second <= 12; ++second) {
      const size_t before = Count("Fetching records...");
      engine.ReportProgress(TProgressSender::DataModule);
      if (Count("Fetching records...") > before) logged_at.push_back(second);
      clock_.Advance(1000);
    }
    // A repeated text is held back until more than five seconds have passed: at second 5 it is
    // still silent, at 6 it is logged, and the count starts again from there.
    EXPECT_EQ(logged_at, (std::vector<int>{0, 6, 12}));
    // Another text is logged at once, and back again too.
    engine.ReportProgress(TProgressSender::Request);
    engine.ReportProgress(TProgressSender::DataModule);
    EXPECT_TRUE(Logged("Senging data..."));
    // Three from the loop and one more now. The last was at second 12 and the clock stands at 13,
    // so only the change of text lets it through.
    EXPECT_EQ(Count("Fetching records..."), 4u);
  });
  // The thread uses the fixture and this test's locals by reference, so it has to end before they
  // do.
  engine_thread.join();
}

}  // namespace
