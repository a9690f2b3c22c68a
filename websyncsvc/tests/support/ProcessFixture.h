// A synchronisation process under test: options, mail reports and dumps of
// its own, a data module connected to a fresh database that holds the
// tables the tasks use, and a host that runs the queued steps on the test
// thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kivlib/tests/support/LogCapture.h"
#include "lib/AppConsts.h"
#include "lib/DebugDump.h"
#include "lib/EmailSender.h"
#include "lib/GwOpt.h"
#include "sadata/dBase.h"
#include "testing/FixedClocks.h"
#include "testing/SaDatabase.h"
#include "testing/SharedMemoryRoot.h"
#include "testing/SmtpSink.h"
#include "testing/TempDir.h"
#include "vcl/DateTime.h"
#include "websyncsvc/SyncConfig.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/tests/support/DbRows.h"
#include "websyncsvc/tests/support/TestSyncHost.h"

namespace websyncsvc_test {

class ProcessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::SetNowSource([] { return testing_gw::FixedClocks::DefaultNow(); });
    options_.DbUser = testing_gw::kSaUser;
    options_.MailHost = "127.0.0.1";
    options_.MailPort = smtp_.PortText();
    options_.MailFrom = "gw@example.test";
    options_.MailName = "sync";
    options_.MailAlertAddrs = "alert@example.test";
    options_.MailDebugAddrs = "debug@example.test";
    GwOptions = &options_;
    dump_.SetBaseFolder(dir_.path() + "/dump/");
    DebugDumper = &dump_;
    mails_.SmtpTimeoutSeconds = 5;
    EMailMessages = &mails_;
    Connect(false);
    for (const char* table :
         {"sync_log_data (mask varchar(10), msg varchar(200))",
          "sync_kesto_journal (id varchar(10), msg varchar(200), acn varchar(10), "
          "job_id varchar(10), dorvik_id varchar(10), sent int)",
          "item (id int, name varchar(40))"})
      ASSERT_TRUE(dm_.ExecSql(std::string("create table ") + table, false));
  }
  void TearDown() override {
    process_.reset();
    if (dm_.saDb().Active()) dm_.CloseDb();
    EMailMessages = nullptr;
    DebugDumper = nullptr;
    GwOptions = nullptr;
    vcl::SetNowSource(nullptr);
  }

  // (Re)connects with db/transactions `transactions`.
  void Connect(bool transactions) {
    if (dm_.saDb().Active()) dm_.CloseDb();
    options_.DbTransactions = transactions;
    TSaConnectParams params;
    params.LoginUid = testing_gw::kSaUser;
    params.LoginPwd = testing_gw::kSaPassword;
    params.DatabaseFile = db_file_;
    dm_.saDb().SetSaVersion(sa80);
    dm_.saDb().SetSaSysDllPath(GW_BIN_DIR);
    dm_.saDb().SetConnectParams(params);
    ASSERT_TRUE(dm_.OpenDb());
  }

  // A configuration of one process named "proc" with `tasks` (the "task"
  // elements) and `initsql`.
  static TSyncProcConfig Config(const std::string& tasks, const std::string& initsql = "") {
    const std::string xml = "<sync><processes><process><name>proc</name><initsql>" + initsql +
                            "</initsql><tasks>" + tasks + "</tasks></process></processes></sync>";
    return ParseSyncConfig(xml).at(0);
  }
  static std::string Task(const std::string& type, const std::string& name,
                          const std::string& more = "") {
    return "<task><type>" + type + "</type><name>" + name + "</name>" + more + "</task>";
  }

  // Makes the process; `in_lines` become its input as a web answer would.
  TSyncProcBase& Make(const std::string& tasks, const std::string& initsql = "",
                      const std::vector<std::string>& in_lines = {}) {
    process_ = std::make_unique<TSyncProcBase>(host_, Config(tasks, initsql));
    for (const std::string& line : in_lines) process_->fInLines.Add(line);
    return *process_;
  }
  // Starts the process made last and runs the loop until it is done; its
  // result.
  bool Run() {
    done_count_ = 0;
    process_->OnDone = [this](TSyncProcBase&) { ++done_count_; };
    process_->StartProcess();
    EXPECT_TRUE(host_.RunUntil([&] { return done_count_ > 0 && host_.PendingSteps() == 0; },
                               "the process is done"));
    EXPECT_EQ(done_count_, 1);
    return process_->Result();
  }
  bool Run(const std::string& tasks, const std::vector<std::string>& in_lines = {}) {
    Make(tasks, "", in_lines);
    return Run();
  }

  // Sending the reports at the end of a process then fails, so they stay.
  void NoMailServer() { smtp_.Stop(); }
  // What waits to be sent of the error or the debug report: in the outbox
  // and still in memory.
  std::string UnsentErrors() { return Unsent("Error report") + mails_.ErrorReport(); }
  std::string UnsentDebug() { return Unsent("Debug report") + mails_.DebugReport(); }
  std::string Unsent(const std::string& subject) {
    std::string text;
    for (const TOutboxEntry& entry : mails_.OutboxMails())
      if (entry.Mail.Subject.starts_with(subject)) text += entry.Mail.Body;
    return text;
  }

  // The rows of `sql` on the shared query, each as its columns joined by
  // "|".
  std::vector<std::string> Rows(const std::string& sql) { return sync_test::DbRows(dm_, sql); }

  testing_gw::LogCapture log_;
  testing_gw::TempDir dir_;
  testing_gw::SharedMemoryRoot shm_;  // no outside monitor's block is ever seen
  testing_gw::ScopedEnv registry_{"GW_REGISTRY_ROOT", dir_.File("registry")};
  std::string db_file_ = testing_gw::MakeSaDatabase(dir_, "dorvik.db");
  testing_gw::SmtpSink smtp_;
  TGwOpt options_;
  TDebugDump dump_;
  TEMailUserMessages mails_{options_, dump_};
  TdmBase dm_;
  TestSyncHost host_{dm_};
  std::unique_ptr<TSyncProcBase> process_;
  int done_count_ = 0;
};

}  // namespace websyncsvc_test
