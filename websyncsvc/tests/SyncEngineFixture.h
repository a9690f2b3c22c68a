// An engine on a thread of its own, over temporary options, registry,
// pipe folder, database and SMTP sink, with the message clock stopped so
// that a test moves time by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kivlib/kivLogs.h"
#include "kivlib/kivPipes.h"
#include "kivlib/tests/support/LogCapture.h"
#include "kivlib/tests/support/LogWaits.h"
#include "lib/AppConsts.h"
#include "platform/message_window.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "testing/Eventually.h"
#include "testing/SaDatabase.h"
#include "testing/SmtpSink.h"
#include "testing/TempDir.h"
#include "vcl/FilePaths.h"
#include "websyncsvc/SyncMain.h"

namespace sync_test {

inline const char kPipeName[] = "gwsynctest";

// Settings of the options file a test can change.
struct Options {
  std::string db_file;  // the database, or a path that does not open
  std::string db_version = "sa08";
  bool manual = false;
  int interval = 60000;
  std::string smtp_port = "1";
  std::string log_file;
  std::string dump_dir;  // absolute, so that no dump lands beside the program
  std::string sync_config;  // absolute path
};

inline std::string OptionsXml(const Options& o) {
  return R"(<?xml version="1.0"?>
<config><params>
 <service><name>GwSyncTest</name><title>Dorvik sync test</title><description>d</description></service>
 <db><database>dorvik</database><file>)" + o.db_file + R"(</file><server></server><user>)" +
         testing_gw::kSaUser + R"(</user><pass>)" + testing_gw::kSaPassword +
         R"(</pass><version>)" + o.db_version + R"(</version><transactions>0</transactions><onerror></onerror></db>
 <website>http://127.0.0.1:1/</website><pipe>)" + kPipeName + R"(</pipe><manual>)" +
         (o.manual ? "1" : "0") + R"(</manual><interval>)" + std::to_string(o.interval) +
         R"(</interval>
 <sync_config>)" + o.sync_config + R"(</sync_config><log_file>)" + o.log_file +
         R"(</log_file><dump_dir>)" + o.dump_dir + R"(</dump_dir><dump_date_pref></dump_date_pref>
 <report><smtp><host>127.0.0.1</host><port>)" + o.smtp_port +
         R"(</port><auth>0</auth><user></user><pass></pass><helo>h</helo><trace>0</trace></smtp>
  <mail_from>gw@example.test</mail_from><mail_name>Gateway</mail_name><mail_reply></mail_reply>
  <alert><email>ops@example.test</email></alert><debug><email>dev@example.test</email></debug></report>
</params></config>
)";
}

// A synchronisation configuration of processes without tasks, each with
// the given initial SQL.
inline std::string SyncConfigXml(const std::vector<std::pair<std::string, std::string>>& processes) {
  std::string xml = "<?xml version=\"1.0\"?>\n<sync><processes>\n";
  for (const auto& [name, initsql] : processes)
    xml += "<process><name>" + name + "</name><initsql>" + initsql +
           "</initsql><tasks></tasks></process>\n";
  return xml + "</processes></sync>\n";
}

// Registers a client installation whose folder holds the built client
// library, as the data module looks for it.
inline void RegisterClientInstall(const testing_gw::TempDir& files) {
  const std::string install = files.File("sa8");
  vcl::ForceDirectories(install + "/win32");
  std::filesystem::create_symlink(std::string(GW_BIN_DIR) + "/libdblib8.so",
                                  install + "/win32/libdblib8.so");
  plat::UniqueHkey key;
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE,
                                 "Software\\Sybase\\Adaptive Server Anywhere\\8.0",
                                 plat::KEY_ALL_ACCESS, key.Put()),
            0u);
  ASSERT_EQ(plat::RegSetString(key.get(), "Location", install), 0u);
}

// The registry and the pipe folder of a test, so that nothing it does
// reaches the machine's.
struct TestRoots {
  testing_gw::TempDir registry;
  testing_gw::ScopedEnv registry_env{"GW_REGISTRY_ROOT", registry.path()};
  testing_gw::TempDir pipes;
  testing_gw::ScopedEnv pipe_root{"GW_PIPE_ROOT", pipes.path()};
  testing_gw::ScopedEnv pipe_group{"GW_PIPE_ADMIN_GROUP", "gw-test-no-such-group"};
};

class SyncEngineTest : public ::testing::Test {
 protected:
  SyncEngineTest() {
    plat::SetMessageClock(&clock_);
    options_.db_file = testing_gw::MakeSaDatabase(files_, "dorvik.db");
    options_.log_file = files_.File("sync.log");
    options_.dump_dir = files_.File("dump");
    options_.sync_config = files_.File("sync.xml");
    options_.smtp_port = smtp_.PortText();
    RegisterClientInstall(files_);
    WriteSyncConfig({{"only", ""}});
    WriteOptions();
    ConfigFileName = files_.File("websyncsvc.xml");
    LogFileBase = options_.log_file;
    dumper_.SetBaseFolder(files_.File("dump") + "/");
    GwOptions = &gw_options_;
    DebugDumper = &dumper_;
    EMailMessages = &messages_;
    EXPECT_TRUE(LoadOptions());
    AddLogProc(RouteLogLine);
  }
  ~SyncEngineTest() override {
    StopEngine();
    GwOptions = nullptr;
    DebugDumper = nullptr;
    EMailMessages = nullptr;
    ConfigFileName.clear();
    LogFileBase.clear();
    plat::SetMessageClock(nullptr);
  }

  void WriteOptions() {
    testing_gw::WriteFile(files_.File("websyncsvc.xml"), OptionsXml(options_));
  }
  void WriteSyncConfig(const std::vector<std::pair<std::string, std::string>>& processes) {
    testing_gw::WriteFile(options_.sync_config, SyncConfigXml(processes));
  }

  // Creates the engine on its thread, posts CM_START and runs its loop.
  void StartEngine() {
    loop_ended_ = false;
    thread_ = std::thread([this] {
      auto engine = std::make_unique<TSyncEngine>(clock_, random_);
      engine->PostStart();
      hwnd_ = engine->Handle();
      engine_ = engine.get();
      engine->RunMessageLoop();
      engine_ = nullptr;
      engine.reset();
      loop_ended_ = true;
    });
    ASSERT_TRUE(testing_gw::Eventually([&] { return engine_ != nullptr; }, "the engine exists"));
    // A pipe request is handled before posted commands: one sent before
    // CM_START ran would have its start replaced by the initial scheduling.
    ASSERT_TRUE(WaitLogged("TSyncEngine.CMStart"));
  }
  void StopEngine() {
    if (!thread_.joinable()) return;
    RequestShutdown();
    RequestShutdown();
    thread_.join();
  }
  // What the service hooks do, from another thread; a window already gone
  // takes no post.
  void RequestShutdown() { plat::PostMessage(hwnd_, CM_SHUTDOWN, 0, 0); }
  bool LoopEnded() const { return loop_ended_; }
  // The engine's thread has handled what the clock made due and waits
  // again (the only waiter of the clock while no pipe request is open).
  ::testing::AssertionResult EngineIdle() {
    return testing_gw::Eventually([&] { return clock_.BlockedWaiters() > 0; }, "the engine waits");
  }

  // Starts a run of the two processes "first" and "second" and waits until
  // the first is done: the run then waits for the clock.
  void StartRunAndFinishFirstProcess() {
    WriteSyncConfig({{"first", ""}, {"second", ""}});
    StartEngine();
    ASSERT_EQ(Pipe("start sync"), "Starting sync process");
    clock_.Advance(500);
    ASSERT_TRUE(WaitLogged("Process \"first\" done Success"));
  }

  // One request over the control pipe, as an operator's tool sends it.
  std::string Pipe(const std::string& request) {
    TPipeRecord reply;
    const bool ok = PipeCall(PipePath(".", kPipeName), {kPipeKindRequest, request}, 10000, reply);
    EXPECT_TRUE(ok) << request;
    return reply.Text;
  }

  // The captured lines without their indent.
  std::vector<std::string> Lines() const { return log_.Unindented(); }
  size_t Count(const std::string& line) const { return log_.Count(line); }
  bool Logged(const std::string& line) const { return Count(line) > 0; }
  ::testing::AssertionResult WaitLogged(const std::string& line) {
    return testing_gw::WaitLogged(log_, line);
  }
  // Moves the clock in 100 ms steps until `line` has been logged `times`.
  ::testing::AssertionResult AdvanceUntilLogged(const std::string& line, size_t times = 1) {
    return testing_gw::AdvanceUntilLogged(log_, clock_, line, times);
  }
  // Starts a run through the pipe and waits for its end, "Success" or
  // "Failure".
  void RunOnce(const std::string& outcome) {
    const size_t before = Count("Synchronization finished " + outcome);
    ASSERT_EQ(Pipe("start sync"), "Starting sync process");
    ASSERT_TRUE(AdvanceUntilLogged("Synchronization finished " + outcome, before + 1)) << log_.text();
    ASSERT_TRUE(testing_gw::Eventually([&] { return !Pipe("status").starts_with("Sync process: Running"); },
                                       "the run's end"));
  }
  // The delay of the last "Scheduling sync process delay" line; -1 when none.
  int LastScheduledDelay() const {
    int delay = -1;
    for (const std::string& line : Lines()) {
      int value = 0;
      if (std::sscanf(line.c_str(), "Scheduling sync process delay = %d ms", &value) == 1)
        delay = value;
    }
    return delay;
  }

  plat::FakeClock clock_;
  TGwEngine::TRandomSource random_;  // empty: the engine's own
  TestRoots roots_;
  testing_gw::TempDir files_;
  testing_gw::SmtpSink smtp_;
  Options options_;
  testing_gw::LogCapture log_;
  TGwOpt gw_options_{TGwProgram::WebSync};
  TDebugDump dumper_;
  TEMailUserMessages messages_{gw_options_, dumper_};
  std::thread thread_;
  std::atomic<TSyncEngine*> engine_{nullptr};
  std::atomic<bool> loop_ended_{false};
  std::atomic<plat::HWND> hwnd_{nullptr};
};

}  // namespace sync_test
