// The service host driven from outside, as an operator would: a small
// service program installs, runs under the service manager, stops and
// uninstalls itself, against a temporary service database.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kivlib/Svc/kivSvcSelfInstall.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/tests/support/LogCapture.h"
#include "platform/last_error.h"
#include "platform/process_args.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"
#include "testing/FixedClocks.h"
#include "testing/Process.h"
#include "testing/TempDir.h"

namespace {

using testing_gw::Eventually;
using testing_gw::ReadFile;
using testing_gw::RunProcess;

const char kUsage[] = "-i - install service, -u - uninstall service\n";

// Checks the command line made from the program path and SvcParams. The program is quoted in each
// case, the parameter only when it contains a space, and then as one argument.
TEST(ServiceCommandLine, ParamsFollowTheQuotedProgramQuotedOnlyWhenNeeded) {
  // SvcParams and the program path are process-wide, so both are put back at the end. The checks
  // in between are EXPECTs, which let the test run on to that point after a mismatch.
  const std::string saved = SvcParams;
  plat::SetProgramPath("/opt/gw/websyncsvc");
  const struct {
    const char* params;
    const char* command;
  } cases[] = {
      {"", "\"/opt/gw/websyncsvc\""},
      {"/etc/gw/cfg.xml", "\"/opt/gw/websyncsvc\" /etc/gw/cfg.xml"},
      {"/etc/my gw/cfg.xml", "\"/opt/gw/websyncsvc\" \"/etc/my gw/cfg.xml\""},
  };
  for (const auto& c : cases) {
    SvcParams = c.params;
    EXPECT_EQ(ServiceCommandLine(), c.command) << c.params;
  }
  plat::SetProgramPath("");
  SvcParams = saved;
}

// Runs the demo program as a child process against a service database in a temporary folder. The
// database is chosen through an environment variable, which the children inherit, so the test and
// the program see the same services. The log file is the demo's first parameter after any switch
// and is how tests learn what happened inside the service.
class ServiceHostTest : public ::testing::Test {
 protected:
  ServiceHostTest()
      : scm_root_("GW_SCM_ROOT", dir_.File("scm")),
        demo_(std::string(GW_BIN_DIR) + "/svc_demo"),
        log_(dir_.File("demo.log")) {}

  // Runs the demo to its end and returns its output, error text and exit code. The program path is
  // put in as argv[0], so callers pass only the real arguments.
  testing_gw::ProcessResult Demo(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {demo_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
  }

  // Opens the demo service; nothing held, with the last error, when it fails.
  plat::UniqueServiceHandle OpenDemo() {
    plat::UniqueServiceHandle scm(plat::OpenSCManager("", plat::SC_MANAGER_CONNECT));
    if (!scm.valid()) return plat::UniqueServiceHandle();
    // The manager handle closes on return while the service handle stays usable. Callers read the
    // last error right after a failed open, so nothing on this way out may overwrite it.
    return plat::UniqueServiceHandle(plat::OpenService(scm.get(), "gwdemosvc", plat::SERVICE_ALL_ACCESS));
  }

  uint32_t State(plat::SC_HANDLE svc) {
    plat::SERVICE_STATUS st;
    // 0 is not a valid service state, so a failed query cannot be mistaken for one.
    return plat::QueryServiceStatus(svc, &st) ? st.dwCurrentState : 0;
  }

  // Installs and starts the demo service, held open in `owned`, then asks
  // for its removal, which marks it for deletion while it runs on.
  void RunAndMarkForDeletion(plat::UniqueServiceHandle* owned) {
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Demo({"-i", log_}).out, "Installing service... Done\n");
    *owned = OpenDemo();
    ASSERT_TRUE(owned->valid());
    ASSERT_TRUE(plat::StartService(owned->get()));
    ASSERT_TRUE(Eventually([&] { return State(owned->get()) == plat::SERVICE_RUNNING; },
                           "the service runs"));
    // Reports success although the service still exists: marking it is all a removal can do while
    // it runs and `owned` holds it open.
    ASSERT_EQ(Demo({"-u", log_}).out, "Uninstalling service... Done\n");
  }

  // Forgets what earlier runs of the program logged.
  void ClearLog() { testing_gw::WriteFile(log_, ""); }

  // The log holds `wanted` in this order.
  ::testing::AssertionResult LogHasInOrder(const std::vector<std::string>& wanted) {
    const std::string log = ReadFile(log_);
    size_t pos = 0;
    for (const std::string& w : wanted) {
      // The separator in front and the line end behind make `w` match a whole message, not a part
      // of a longer one. Other lines may stand between the wanted ones.
      size_t at = log.find(" - " + w + "\r\n", pos);
      if (at == std::string::npos)
        return ::testing::AssertionFailure() << "missing \"" << w << "\" after offset " << pos
                                             << " in:\n" << log;
      // Moves past the start of this match, so a message listed twice has to be logged twice.
      pos = at + 1;
    }
    return ::testing::AssertionSuccess();
  }

  // Must stay the first member: the initializers of scm_root_ and log_ both take their paths from
  // it.
  testing_gw::TempDir dir_;
  testing_gw::ScopedEnv scm_root_;
  std::string demo_;
  std::string log_;
};

TEST_F(ServiceHostTest, InstallRunStopUninstall) {
  auto installed = Demo({"-i", log_});
  EXPECT_EQ(installed.out, "Installing service... Done\n");
  EXPECT_EQ(installed.exit_code, 0);
  // The waits and the ordered check below must see only lines of the service run, not those of the
  // install.
  ClearLog();

  plat::UniqueServiceHandle owned = OpenDemo();
  ASSERT_TRUE(owned.valid()) << plat::GetLastError();
  const plat::SC_HANDLE svc = owned.get();
  plat::QUERY_SERVICE_CONFIG config;
  ASSERT_TRUE(plat::QueryServiceConfig(svc, &config));
  // The log path given with -i becomes the parameter of the installed command, so the service
  // manager later starts the program with the same log.
  EXPECT_EQ(config.lpBinaryPathName, "\"" + demo_ + "\" " + log_);
  EXPECT_EQ(config.dwServiceType, plat::SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config.dwStartType, plat::SERVICE_DEMAND_START);
  EXPECT_EQ(config.dwErrorControl, plat::SERVICE_ERROR_NORMAL);
  EXPECT_EQ(config.lpServiceStartName, "LocalSystem");
  EXPECT_EQ(config.lpDisplayName, "Gateway demo service");

  ASSERT_TRUE(plat::StartService(svc)) << plat::GetLastError();
  ASSERT_TRUE(Eventually([&] { return State(svc) == plat::SERVICE_RUNNING; }, "the service runs"));
  // The work starts on its own thread once the service runs; the controls
  // below are to come after it.
  ASSERT_TRUE(Eventually([&] { return ReadFile(log_).find("Demo work started") != std::string::npos; },
                         "the demo's work starts"));
  plat::SERVICE_STATUS st;
  ASSERT_TRUE(plat::QueryServiceStatus(svc, &st));
  EXPECT_EQ(st.dwServiceType, plat::SERVICE_WIN32_OWN_PROCESS);
  // Pause is not among the accepted controls, which is why the next request is refused with
  // ERROR_INVALID_SERVICE_CONTROL.
  EXPECT_EQ(st.dwControlsAccepted, plat::SERVICE_ACCEPT_STOP | plat::SERVICE_ACCEPT_SHUTDOWN);

  EXPECT_FALSE(plat::ControlService(svc, plat::SERVICE_CONTROL_PAUSE, &st));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_TRUE(plat::ControlService(svc, plat::SERVICE_CONTROL_INTERROGATE, &st));
  EXPECT_EQ(st.dwCurrentState, plat::SERVICE_RUNNING);
  // The request returns before the service has finished stopping, so the final state is polled
  // for.
  ASSERT_TRUE(plat::ControlService(svc, plat::SERVICE_CONTROL_STOP, &st));
  ASSERT_TRUE(Eventually([&] { return State(svc) == plat::SERVICE_STOPPED; }, "the service stops"));
  // The host reports STOPPED with the controls it took; stopped, it takes none.
  ASSERT_TRUE(plat::QueryServiceStatus(svc, &st));
  EXPECT_EQ(st.dwControlsAccepted, 0u);
  // STOPPED is reported before the program ends. Waiting for its last line makes sure the log is
  // complete before the order is checked.
  ASSERT_TRUE(Eventually([&] { return ReadFile(log_).find("Exiting...") != std::string::npos; },
                         "the program logs its end"));
  // The order is the point here: stop pending is reported before the work ends, and STOPPED only
  // after the finishing step.
  EXPECT_TRUE(LogHasInOrder({"Version 1.2.3.4", "SetServiceStatus SERVICE_RUNNING",
                             "Running process as system service", "Demo work started",
                             "ServiceCtrlHandler SERVICE_CONTROL_INTERROGATE",
                             "ServiceCtrlHandler SERVICE_CONTROL_STOP",
                             "SetServiceStatus SERVICE_STOP_PENDING", "Demo work ended",
                             "Finishing process as system service",
                             "SetServiceStatus SERVICE_STOPPED", "Exiting..."}));
  // A service with an open handle is only marked for deletion. Releasing this one lets the
  // uninstall below really remove it.
  owned.Reset();

  auto uninstalled = Demo({"-u", log_});
  EXPECT_EQ(uninstalled.out, "Uninstalling service... Done\n");
  EXPECT_EQ(uninstalled.exit_code, 0);
  EXPECT_FALSE(OpenDemo().valid());
  // Belongs to the failed OpenDemo() just above; no other platform call may come between the two.
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceHostTest, ConsoleStartShowsUsage) {
  // Near misses of the real switches: -i is case-sensitive and takes a single dash. The last case
  // passes just the log path, as the installed command does, but from outside the service manager,
  // and also ends in the usage text with exit code 0.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"-h"}, {"/?"}, {"-I"}, {"--i"}, {log_}}) {
    auto r = Demo(args);
    EXPECT_EQ(r.out, kUsage) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.exit_code, 0);
  }
}

// The first install stays in the database, so the second meets its own service name and gets 1073.
// The code must reach both the error output and the log.
TEST_F(ServiceHostTest, SecondInstallFailsWithLoggedReason) {
  ASSERT_EQ(Demo({"-i", log_}).out, "Installing service... Done\n");
  auto again = Demo({"-i", log_});
  EXPECT_EQ(again.out, "Installing service... Failed!!!\n");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("(1073)"), std::string::npos) << again.err;
  EXPECT_TRUE(LogHasInOrder(
      {"Failed to create service LastError \"The specified service already exists. (1073)\""}));
}

TEST_F(ServiceHostTest, InstallUnderADisplayNameInUseFailsWithItsOwnCode) {
  {
    // Registers a different service name with the display name the demo uses. Only the display
    // name collides, which gives 1078 and not the 1073 of a repeated service name. The scope
    // closes both handles before the demo runs.
    plat::UniqueServiceHandle scm(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(scm.valid());
    plat::UniqueServiceHandle other(plat::CreateService(
        scm.get(), "GwOtherSvc", "Gateway demo service", plat::SERVICE_ALL_ACCESS,
        plat::SERVICE_WIN32_OWN_PROCESS, plat::SERVICE_DEMAND_START, plat::SERVICE_ERROR_NORMAL,
        "/bin/true", "", "", "", ""));
    ASSERT_TRUE(other.valid());
  }

  auto r = Demo({"-i", log_});
  EXPECT_EQ(r.out, "Installing service... Failed!!!\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("(1078)"), std::string::npos) << r.err;
  EXPECT_TRUE(LogHasInOrder({"Failed to create service LastError \"The name is already in use as "
                             "either a service name or a service display name. (1078)\""}));
}

TEST_F(ServiceHostTest, UninstallOfUnknownServiceFailsWithoutLogLine) {
  auto r = Demo({"-u", log_});
  EXPECT_EQ(r.out, "Uninstalling service... Failed!!!\n");
  EXPECT_EQ(r.exit_code, 1);
  // The failure comes before any deletion is attempted, so the log must not mention DeleteService.
  EXPECT_EQ(ReadFile(log_).find("DeleteService"), std::string::npos);
}

TEST_F(ServiceHostTest, UnwritableServiceDatabaseFails) {
  testing_gw::WriteFile(dir_.File("plain-file"), "x");
  // Overrides the fixture's variable for this test only. The path lies below a plain file, so the
  // folder cannot be created, and the child process inherits the setting.
  testing_gw::ScopedEnv bad_root("GW_SCM_ROOT", dir_.File("plain-file/scm"));
  auto r = Demo({"-i", log_});
  EXPECT_EQ(r.out, "Installing service... Failed!!!\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Access is denied. (5)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir_.File("plain-file/scm") + ": cannot create or write the folder"),
            std::string::npos)
      << r.err;
}

// Covers removal in two steps: the first -u only marks the running service, the second fails on
// the mark but asks the service to stop. Deletion completes once the service has stopped and no
// handle is left.
TEST_F(ServiceHostTest, UninstallWhileRunningMarksThenStops) {
  plat::UniqueServiceHandle owned;
  ASSERT_NO_FATAL_FAILURE(RunAndMarkForDeletion(&owned));
  const plat::SC_HANDLE svc = owned.get();
  // Marked for deletion; it keeps running.
  EXPECT_EQ(State(svc), plat::SERVICE_RUNNING);

  // A second removal reports the mark and stops the service.
  auto second = Demo({"-u", log_});
  EXPECT_EQ(second.out, "Uninstalling service... Failed!!!\n");
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(LogHasInOrder({"DeleteService failed ERROR_SERVICE_MARKED_FOR_DELETE LastError "
                             "\"The specified service has been marked for deletion. (1072)\"",
                             "ServiceCtrlHandler SERVICE_CONTROL_STOP"}));
  // As long as this handle is open the marked service stays in the database, even when stopped,
  // and the wait below would never succeed.
  owned.Reset();
  EXPECT_TRUE(Eventually([&] { return !OpenDemo().valid(); },
                         "the service is deleted once it has stopped"));
}

// The pauses while a marked service stops run on the message clock: the
// test moves them on instead of waiting.
TEST_F(ServiceHostTest, UninstallOfAMarkedServicePausesOnTheMessageClock) {
  plat::UniqueServiceHandle owned;
  ASSERT_NO_FATAL_FAILURE(RunAndMarkForDeletion(&owned));
  const plat::SC_HANDLE svc = owned.get();

  // The fake clock works only inside this process, so InstallService is called directly here and
  // not through the demo program.
  testing_gw::FixedClocks clocks;
  testing_gw::LogCapture log;
  // InstallService finds the service through the global SvcName, which is restored after the
  // thread has been joined.
  const std::string saved_name = SvcName;
  SvcName = "gwdemosvc";
  // Read while the thread still runs, so it has to be atomic. `removed` is read only after Join
  // and can be a plain bool; it starts as true so that the final false must come from the call.
  std::atomic<bool> done{false};
  bool removed = true;
  testing_gw::BoundedThread uninstall([&] {
    removed = InstallService(false);
    done = true;
  });
  // One blocked waiter means the call has sent the stop request and now sleeps on the clock.
  // Advancing earlier could move the time before the pause has begun.
  ASSERT_TRUE(Eventually([&] { return clocks.clock().BlockedWaiters() == 1; },
                         "the pause after the stop request"));
  // Stopped (or gone with it): nothing is pending any more.
  ASSERT_TRUE(Eventually(
      [&] {
        const uint32_t state = State(svc);
        return state != plat::SERVICE_RUNNING && state != plat::SERVICE_STOP_PENDING;
      },
      "the service stops"));
  // 999 ms must not end the pause and one more must, which fixes its length at 1000 ms.
  clocks.Advance(999);
  // The thread may wake to look at the new time. Waiting until it is blocked again gives `done` a
  // fair chance to be set if the pause had ended early.
  ASSERT_TRUE(Eventually([&] { return clocks.clock().BlockedWaiters() == 1; }, "the pause goes on"));
  EXPECT_FALSE(done);
  clocks.Advance(1);
  uninstall.Join();
  SvcName = saved_name;
  EXPECT_FALSE(removed);
  EXPECT_TRUE(log.Contains("DeleteService failed ERROR_SERVICE_MARKED_FOR_DELETE"));
}

TEST_F(ServiceHostTest, FailingRunHookIsLoggedAndServiceStops) {
  plat::UniqueServiceHandle scm(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(scm.valid());
  // Created by hand because the command needs the extra run-fails parameter, which makes the
  // demo's run hook raise.
  plat::UniqueServiceHandle owned(plat::CreateService(
      scm.get(), "GwDemoSvc", "", plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
      plat::SERVICE_DEMAND_START, plat::SERVICE_ERROR_NORMAL,
      "\"" + demo_ + "\" " + log_ + " run-fails", "", "", "", ""));
  scm.Reset();
  ASSERT_TRUE(owned.valid()) << plat::GetLastError();
  const plat::SC_HANDLE svc = owned.get();
  ASSERT_TRUE(plat::StartService(svc));
  ASSERT_TRUE(Eventually([&] { return ReadFile(log_).find("Exiting...") != std::string::npos; },
                         "the program logs its end"));
  // Needs no polling: the host reports STOPPED before the program logs its last line, which has
  // just been seen.
  EXPECT_EQ(State(svc), plat::SERVICE_STOPPED);
  // An exception from the run hook is logged with its class and message and does not skip the
  // finishing step or the STOPPED report.
  EXPECT_TRUE(LogHasInOrder({"Running process as system service",
                             "Failure while running process as system service Exception "
                             "\"EAbort\" (demo run failed)",
                             "Finishing process as system service",
                             "SetServiceStatus SERVICE_STOPPED"}));
}

}  // namespace
