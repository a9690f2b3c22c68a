// The websyncsvc program as an operator runs it: installed with its options
// file against a temporary service database, started by the service
// manager, asked over its control pipe, stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <type_traits>
#include <string>

#include "kivlib/kivPipes.h"
#include "platform/last_error.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"
#include "testing/Eventually.h"
#include "testing/Process.h"
#include "testing/SaDatabase.h"
#include "testing/TempDir.h"
#include "websyncsvc/tests/SyncEngineFixture.h"

namespace {

using testing_gw::Eventually;

// Drives the built program from the outside: one helper runs it with a command-line switch, others
// poll its log files, its control pipe and its state in the service manager. The constructor
// writes the configuration and options files that both the direct runs and the installed service
// read. Service and test run concurrently, so the test waits with Eventually or WaitLogged before
// it relies on a new state.
class WebSyncServiceTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the options file path and the mail sink's
  // port are already available. The options text is written last because it is built from the
  // paths and port filled in above.
  WebSyncServiceTest() {
    sync_test::RegisterClientInstall(files_);
    sync_test::Options options;
    options.db_file = testing_gw::MakeSaDatabase(files_, "dorvik.db");
    options.log_file = files_.File("svc.log");
    options.dump_dir = files_.File("dump");
    options.sync_config = files_.File("sync.xml");
    options.smtp_port = smtp_.PortText();
    testing_gw::WriteFile(options.sync_config, sync_test::SyncConfigXml({{"orders", ""}}));
    testing_gw::WriteFile(options_file_, sync_test::OptionsXml(options));
  }

  testing_gw::ProcessResult Program(const std::string& arg) {
    return testing_gw::RunProcess({program_, arg, options_file_});
  }

  // Every log file of the program (the name carries the date).
  std::string LogText() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(files_.path())) {
      const std::string name = entry.path().filename().string();
      // Matching only the two ends of the name lets whatever stands between "svc" and ".log" vary.
      if (name.starts_with("svc") && name.ends_with(".log"))
        text += testing_gw::ReadFile(entry.path().string());
    }
    return text;
  }
  ::testing::AssertionResult WaitLogged(const std::string& part) {
    // Each poll rereads the whole log from its beginning, so text logged before the call also
    // satisfies the wait.
    return Eventually([&] { return LogText().find(part) != std::string::npos; }, part);
  }

  // One request over the control pipe; "" when it fails.
  std::string Pipe(const std::string& request) {
    TPipeRecord reply;
    // A failed call and an empty reply look the same to the caller, which lets the test poll for a
    // non-empty answer until the pipe is up.
    if (!PipeCall(PipePath(".", sync_test::kPipeName), {kPipeKindRequest, request}, 10000, reply))
      return "";
    return reply.Text;
  }

  uint32_t State(plat::SC_HANDLE svc) {
    plat::SERVICE_STATUS st;
    // A failed query gives 0, which equals neither state the test waits for, so polling simply
    // goes on.
    return plat::QueryServiceStatus(svc, &st) ? st.dwCurrentState : 0;
  }

  // Declaration order matters from here on: scm_root_ needs the path of scm_, and options_file_
  // needs files_.
  testing_gw::TempDir scm_;
  testing_gw::ScopedEnv scm_root_{"GW_SCM_ROOT", scm_.path()};
  sync_test::TestRoots roots_;
  testing_gw::TempDir files_;
  testing_gw::SmtpSink smtp_;
  std::string program_ = std::string(GW_BIN_DIR) + "/websyncsvc";
  std::string options_file_ = files_.File("websyncsvc.xml");
};

TEST_F(WebSyncServiceTest, InstallStartAskRunStop) {
  auto installed = Program("-i");
  ASSERT_EQ(installed.out, "Installing service... Done\n") << installed.err;

  plat::UniqueServiceHandle scm(plat::OpenSCManager("", plat::SC_MANAGER_CONNECT));
  ASSERT_TRUE(scm.valid());
  plat::UniqueServiceHandle owned(plat::OpenService(scm.get(), "GwSyncTest", plat::SERVICE_ALL_ACCESS));
  ASSERT_TRUE(owned.valid()) << plat::GetLastError();
  // A borrowed copy; owned keeps the handle and must outlive each use of svc.
  plat::SC_HANDLE svc = owned.get();
  plat::QUERY_SERVICE_CONFIG config;
  ASSERT_TRUE(plat::QueryServiceConfig(svc, &config));
  EXPECT_EQ(config.lpBinaryPathName, "\"" + program_ + "\" " + options_file_);
  EXPECT_EQ(config.lpDisplayName, "Dorvik sync test");

  ASSERT_TRUE(plat::StartService(svc)) << plat::GetLastError();
  ASSERT_TRUE(Eventually([&] { return State(svc) == plat::SERVICE_RUNNING; }, "the service runs"));
  ASSERT_TRUE(Eventually([&] { return !Pipe("status").empty(); }, "the pipe answers"));
  EXPECT_EQ(Pipe("status"), "Sync process: Not active, Last execution: \r\nMode: Automatic");
  EXPECT_EQ(Pipe("version"), "Version 2.0.0.0");

  EXPECT_EQ(Pipe("start sync"), "Starting sync process");
  ASSERT_TRUE(WaitLogged("Synchronization finished Success")) << LogText();
  // The log line alone does not prove that the status text has changed, so the status is polled
  // too.
  ASSERT_TRUE(Eventually([&] { return Pipe("status").starts_with("Sync process: Not active, Last execution: Success"); },
                         "the run's result"));

  plat::SERVICE_STATUS st;
  ASSERT_TRUE(plat::ControlService(svc, plat::SERVICE_CONTROL_STOP, &st));
  ASSERT_TRUE(Eventually([&] { return State(svc) == plat::SERVICE_STOPPED; }, "the service stops"));
  // Waiting for this text before taking the snapshot keeps the order check below from reading a
  // log that still lacks it.
  ASSERT_TRUE(WaitLogged("Exiting..."));
  const std::string log = LogText();
  size_t at = 0;
  for (const char* line : {"Initializing email alerter", "Version 2.0.0.0", "TSyncEngine.Create",
                           "Creating control pipe", "TSyncEngine.CMStart", "Initial scheduling",
                           "PIPE command \"start sync\"", "Starting synchronization processes",
                           "Process \"orders\" done Success", "Synchronization finished Success",
                           "ServiceStop", "Stop", "Posting WM_QUIT", "TSyncEngine.Destroy"}) {
    // Each search starts where the previous match began, so other lines may lie between the
    // expected ones. The appended line end ties a match to the end of a line, whatever precedes it
    // there.
    at = log.find(std::string(line) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << "missing in order: " << line << "\n" << log;
  }
  // The stop hook returns while the engine thread ends its loop.
  EXPECT_NE(log.find("ServiceStop finished\r\n"), std::string::npos);
  EXPECT_EQ(Program("-u").out, "Uninstalling service... Done\n");
}

}  // namespace
