// The card payment engine on a thread of its own, run the way the service
// runs it (RunEngineService), over temporary options, registry, pipe
// folder, database, the payment client library registered with comreg, a
// fake card processor and an SMTP sink. The message clock is stopped, the
// first run's draw is 0 (the run comes 5000 ms after the start) and the
// pause between payments only counts itself, so a test moves time by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cardpaysvc/ErrorCodeTexts.h"
#include "cardpaysvc/SyncMain.h"
#include "cardpaysvc/tests/support/PaymentTestBed.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivPipes.h"
#include "kivlib/tests/support/LogCapture.h"
#include "kivlib/tests/support/LogWaits.h"
#include "lib/AppConsts.h"
#include "lib/GwEngineService.h"
#include "platform/com/com_create.h"
#include "platform/com/com_init.h"
#include "platform/message_window.h"
#include "testing/Eventually.h"
#include "testing/SmtpSink.h"
#include "vcl/Mutex.h"

namespace cardpay_test {

class CcEngineTest : public ::testing::Test {
 protected:
  CcEngineTest() {
    plat::SetMessageClock(&clock_);
    options_.db_file = testing_gw::MakeSaDatabase(files_, "dorvik.db");
    EXPECT_EQ(testing_gw::PlainSqliteExec(options_.db_file, kPaymentTable), "");
    options_.log_file = files_.File("cardpay.log");
    options_.dump_dir = files_.File("dump");
    options_.server = processor_.Url(kServicePath);
    options_.smtp_port = smtp_.PortText();
    RegisterClientInstall(files_);
    RegisterKoruclient();
    WriteOptions();
    ConfigFileName = files_.File("cardpaysvc.xml");
    LogFileBase = options_.log_file;
    dumper_.SetBaseFolder(files_.File("dump") + "/");
    GwOptions = &gw_options_;
    DebugDumper = &dumper_;
    NewMailer();
    EXPECT_TRUE(LoadOptions());
    InitializeErrorCodeTexts();
    AddLogProc(RouteLogLine);
  }
  ~CcEngineTest() override {
    StopEngine();
    FinalizeErrorCodeTexts();
    GwOptions = nullptr;
    DebugDumper = nullptr;
    EMailMessages = nullptr;
    ConfigFileName.clear();
    LogFileBase.clear();
    plat::SetMessageClock(nullptr);
  }

  void WriteOptions() { testing_gw::WriteFile(files_.File("cardpaysvc.xml"), OptionsXml(options_)); }
  // A new mail collector over the same outbox folder, as a new process of
  // the service would have.
  void NewMailer() {
    messages_ = std::make_unique<TEMailUserMessages>(gw_options_, dumper_);
    messages_->SetOutboxFolder(files_.File("outbox"));
    EMailMessages = messages_.get();
  }
  void Insert(const Payment& payment) { InsertPayment(options_.db_file, kCardKey, payment); }
  std::vector<std::string> Rows(const std::string& sql) { return SqliteRows(options_.db_file, sql); }

  // Creates the engine on its thread and runs it as the service's run hook
  // does, until it is asked to shut down.
  void StartEngine() {
    loop_ended_ = false;
    thread_ = std::thread([this] {
      ASSERT_EQ(plat::CoInitialize(), plat::S_OK);
      RunEngineService([this] {
        auto engine = std::make_unique<TCcEng>(clock_, [](int) { return 0; },
                                               [this](int ms) { Paused(ms); });
        engine_ = engine.get();
        return engine;
      });
      engine_ = nullptr;
      plat::CoFreeUnusedLibraries();
      plat::CoUninitialize();
      loop_ended_ = true;
    });
    ASSERT_TRUE(testing_gw::Eventually([&] { return engine_ != nullptr; }, "the engine exists"));
    ASSERT_TRUE(WaitLogged("TCcEng.CMStart"));
  }
  // What the stop hook does, then waits for the loop's end.
  void StopEngine() {
    if (!thread_.joinable()) return;
    EngineServiceStop();
    EngineServiceStop();
    thread_.join();
  }
  // The first run: 5000 ms after the start.
  void RunFirst(const std::string& outcome) {
    ASSERT_TRUE(EngineIdle());
    clock_.Advance(5000);
    ASSERT_TRUE(AdvanceUntilLogged("Synchronization finished " + outcome)) << log_.text();
  }
  ::testing::AssertionResult EngineIdle() {
    return testing_gw::Eventually([&] { return clock_.BlockedWaiters() > 0; }, "the engine waits");
  }

  std::vector<std::string> Lines() const { return log_.Unindented(); }
  size_t Count(const std::string& line) const { return log_.Count(line); }
  bool Logged(const std::string& line) const { return Count(line) > 0; }
  ::testing::AssertionResult WaitLogged(const std::string& line) {
    return testing_gw::WaitLogged(log_, line);
  }
  ::testing::AssertionResult AdvanceUntilLogged(const std::string& line, size_t times = 1) {
    return testing_gw::AdvanceUntilLogged(log_, clock_, line, times);
  }
  // The statements the data module ran that change rows, in order.
  std::vector<std::string> Updates() const {
    std::vector<std::string> updates;
    for (const std::string& line : Lines())
      if (line.starts_with("Executing update")) updates.push_back(line.substr(10));
    return updates;
  }
  std::vector<int> Pauses() {
    vcl::MutexLock lock(pauses_lock_);
    return pauses_;
  }

  plat::FakeClock clock_;
  testing_gw::TempDir files_;
  testing_gw::ScopedEnv registry_env_{"GW_REGISTRY_ROOT", files_.File("registry")};
  testing_gw::TempDir pipes_;
  testing_gw::ScopedEnv pipe_root_{"GW_PIPE_ROOT", pipes_.path()};
  testing_gw::ScopedEnv pipe_group_{"GW_PIPE_ADMIN_GROUP", "gw-test-no-such-group"};
  testing_gw::FakeSoapService processor_;
  testing_gw::SmtpSink smtp_;
  Options options_;
  testing_gw::LogCapture log_;
  TGwOpt gw_options_{TGwProgram::CardPay};
  TDebugDump dumper_;
  std::unique_ptr<TEMailUserMessages> messages_;
  std::thread thread_;
  std::atomic<TCcEng*> engine_{nullptr};
  std::atomic<bool> loop_ended_{false};

 private:
  void Paused(int ms) {
    vcl::MutexLock lock(pauses_lock_);
    pauses_.push_back(ms);
  }

  vcl::Mutex pauses_lock_;
  std::vector<int> pauses_ GUARDED_BY(pauses_lock_);
};

}  // namespace cardpay_test
