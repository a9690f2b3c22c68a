// TSCMan against the real service manager (a temporary service database)
// and a small test service, its waits timed by a fake clock.
#include "kivlib/kivServiceTools.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "kivlib/tests/support/LogCapture.h"
#include "platform/last_error.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"
#include "testing/FixedClocks.h"
#include "testing/TempDir.h"

namespace {

using testing_gw::BoundedThread;
using testing_gw::Eventually;
using testing_gw::FixedClocks;
using testing_gw::LogCapture;
using testing_gw::ScopedEnv;
using testing_gw::TempDir;

const std::string kTestService = GW_BIN_DIR "/scm_test_service";

class SCManTest : public ::testing::Test {
 protected:
  SCManTest() : scm_root_("GW_SCM_ROOT", dir_.File("scm")) {}

  ~SCManTest() override {
    // A failed test must not leave a service process behind.
    for (const std::string& name : created_) {
      plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
      plat::UniqueServiceHandle s(plat::OpenService(manager.get(), name, plat::SERVICE_ALL_ACCESS));
      plat::SERVICE_STATUS_PROCESS status;
      if (s.valid() && plat::QueryServiceStatusEx(s.get(), &status) && status.dwProcessId != 0)
        kill(static_cast<pid_t>(status.dwProcessId), SIGKILL);
    }
  }

  void Create(const std::string& name, const std::string& options = "") {
    plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(manager.valid());
    plat::UniqueServiceHandle s(plat::CreateService(
        manager.get(), name, name, plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
        plat::SERVICE_DEMAND_START, plat::SERVICE_ERROR_NORMAL, Command(options), "", "", "", ""));
    ASSERT_TRUE(s.valid()) << plat::GetLastError();
    created_.push_back(name);
  }

  // Runs `body` on a thread of its own and moves the fake clock on by one
  // second whenever the body sleeps on it and `ready` holds (the real
  // service has got as far as a second would take it); how far the clock
  // moved.
  uint64_t RunOnClock(const std::function<void()>& body,
                      const std::function<bool()>& ready = [] { return true; }) {
    plat::FakeClock& clock = clocks_.clock();
    const uint64_t start = clock.NowMs();
    std::atomic<bool> done{false};
    BoundedThread thread([&] {
      body();
      done = true;
    });
    EXPECT_TRUE(Eventually(
        [&] {
          if (done) return true;
          if (clock.BlockedWaiters() > 0 && ready()) clocks_.Advance(1000);
          return false;
        },
        "the call waiting on the clock returns"));
    thread.Join();
    return clock.NowMs() - start;
  }

  static uint32_t StateOf(const std::string& name) {
    plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle s(plat::OpenService(manager.get(), name, plat::SERVICE_QUERY_STATUS));
    plat::SERVICE_STATUS status;
    return plat::QueryServiceStatus(s.get(), &status) ? status.dwCurrentState : 0;
  }

  std::string Command(const std::string& options) const {
    return "\"" + kTestService + "\" " + dir_.File("controls.log") + options;
  }

  TempDir dir_;
  ScopedEnv scm_root_;
  FixedClocks clocks_;
  LogCapture log_;
  std::vector<std::string> created_;
};

TEST_F(SCManTest, OpensStartsQueriesStopsAndCloses) {
  Create("GwToolsTest");
  TSCMan scm(&clocks_.clock());
  ASSERT_TRUE(scm.Open("GwToolsTest"));
  EXPECT_EQ(scm.GetState(), plat::SERVICE_STOPPED);
  EXPECT_EQ(scm.GetConfig().lpBinaryPathName, Command(""));

  bool started = false;
  RunOnClock([&] { started = scm.Start(); },
             [] { return StateOf("GwToolsTest") == plat::SERVICE_RUNNING; });
  EXPECT_TRUE(started);
  EXPECT_EQ(scm.GetState(), plat::SERVICE_RUNNING);

  bool stopped = false;
  RunOnClock([&] { stopped = scm.Stop(); },
             [] { return StateOf("GwToolsTest") == plat::SERVICE_STOPPED; });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(scm.GetState(), plat::SERVICE_STOPPED);

  // A stopped service refuses the stop control: the error is kept, the
  // operation ends silently.
  EXPECT_THROW(scm.Stop(), vcl::EAbort);
  EXPECT_EQ(scm.LastError, plat::ERROR_SERVICE_NOT_ACTIVE);

  EXPECT_TRUE(scm.Close());
  EXPECT_FALSE(scm.IsOpen());
  EXPECT_TRUE(log_.lines().empty()) << log_.text();
}

TEST_F(SCManTest, WithoutAnOpenServiceEachCallRefuses) {
  TSCMan scm(&clocks_.clock());
  for (auto call : {+[](TSCMan& s) { s.GetConfig(); }, +[](TSCMan& s) { s.Start(); },
                    +[](TSCMan& s) { s.Stop(); }}) {
    try {
      call(scm);
      ADD_FAILURE() << "no exception";
    } catch (const EServiceException& e) {
      EXPECT_STREQ(e.what(), "Service not opened");
    }
  }
  EXPECT_THROW(scm.GetState(), vcl::EAbort);
}

TEST_F(SCManTest, UnknownServiceAbortsAndIsLoggedOnlyWhenVerbose) {
  TSCMan scm(&clocks_.clock());
  EXPECT_THROW(scm.Open("NoSuchService"), vcl::EAbort);
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"Failed to open service \"NoSuchService\" LastError \"The "
                                     "specified service does not exist as an installed service. "
                                     "(1060)\""})
      << log_.text();
  log_.Clear();
  scm.Verbose = false;
  EXPECT_THROW(scm.Open("NoSuchService"), vcl::EAbort);
  EXPECT_TRUE(log_.lines().empty()) << log_.text();
  EXPECT_FALSE(scm.IsOpen());
}

TEST_F(SCManTest, UnreachableManagerIsLoggedAndAborts) {
  testing_gw::WriteFile(dir_.File("plain-file"), "x");
  ScopedEnv bad_root("GW_SCM_ROOT", dir_.File("plain-file/scm"));
  EXPECT_THROW(TSCMan scm(&clocks_.clock()), vcl::EAbort);
  ASSERT_EQ(log_.lines().size(), 1u) << log_.text();
  EXPECT_TRUE(log_.Contains("Failed to open service control manager LastError \"")) << log_.text();
}

// A service that stays start pending with wait hint 0 and no progress:
// Start sleeps once, one second on the fake clock, and gives up.
TEST_F(SCManTest, StartOfAServiceThatNeverRunsEndsOnTheClock) {
  Create("GwHold", " hold-start=0");
  TSCMan scm(&clocks_.clock());
  ASSERT_TRUE(scm.Open("GwHold"));
  bool started = true;
  EXPECT_EQ(RunOnClock([&] { started = scm.Start(); }), 1000u);
  EXPECT_FALSE(started);
  EXPECT_EQ(scm.Status.dwCurrentState, plat::SERVICE_START_PENDING);
}

// Progress starts the wait anew: with hint 5000 (sleeps of 1 s) the wait
// gives up after 6 s without progress, or 6 s after the checkpoint last grew.
TEST_F(SCManTest, CheckpointProgressStartsTheWaitAnew) {
  Create("GwProgress", " hold-start=5000");
  {
    plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
    plat::UniqueServiceHandle s(
        plat::OpenService(manager.get(), "GwProgress", plat::SERVICE_ALL_ACCESS));
    ASSERT_TRUE(plat::StartService(s.get())) << plat::GetLastError();
  }
  TSCMan scm(&clocks_.clock());
  ASSERT_TRUE(scm.Open("GwProgress"));
  ASSERT_TRUE(Eventually([&] { return scm.GetState() && scm.Status.dwWaitHint == 5000; },
                         "the service reports its wait hint"));
  plat::FakeClock& clock = clocks_.clock();
  const uint64_t start = clock.NowMs();
  bool progressed = false;
  // At 2 s, while the wait sleeps, the service makes progress; the wait sees
  // it at its next reading (3 s) and counts from the end of that sleep (4 s).
  const uint64_t moved = RunOnClock(
      [&] { scm.WaitForState(plat::SERVICE_START_PENDING, plat::SERVICE_RUNNING); },
      [&] {
        if (progressed || clock.NowMs() - start < 2000) return true;
        testing_gw::WriteFile(dir_.File("controls.log.progress"), "");
        progressed = Eventually(
            [&] {
              plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_CONNECT));
              plat::UniqueServiceHandle s(
                  plat::OpenService(manager.get(), "GwProgress", plat::SERVICE_QUERY_STATUS));
              plat::SERVICE_STATUS status;
              return plat::QueryServiceStatus(s.get(), &status) && status.dwCheckPoint == 1;
            },
            "the service reports progress");
        return progressed;
      });
  EXPECT_TRUE(progressed);
  EXPECT_EQ(moved, 10000u);
  EXPECT_EQ(scm.OldCheckPoint, 1u);
}

// Longer hints: sleeps of a tenth of the hint (10 s at most); the wait gives
// up once more than the hint has passed without progress.
TEST_F(SCManTest, WaitSleepsATenthOfTheHintAndGivesUpAfterIt) {
  const struct {
    uint32_t hint, sleep, gives_up_after;
  } cases[] = {{50000, 5000, 55000}, {200000, 10000, 210000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    const std::string name = "GwHold" + std::to_string(c.hint);
    Create(name, " hold-start=" + std::to_string(c.hint));
    {
      plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
      plat::UniqueServiceHandle s(
          plat::OpenService(manager.get(), name, plat::SERVICE_ALL_ACCESS));
      ASSERT_TRUE(plat::StartService(s.get())) << plat::GetLastError();
    }
    TSCMan scm(&clocks_.clock());
    ASSERT_TRUE(scm.Open(name));
    // The wait starts once the service has reported its hint.
    ASSERT_TRUE(Eventually([&] { return scm.GetState() && scm.Status.dwWaitHint == c.hint; },
                           "the service reports its wait hint"));
    bool ran = true;
    EXPECT_EQ(RunOnClock([&] {
                ran = scm.WaitForState(plat::SERVICE_START_PENDING, plat::SERVICE_RUNNING);
              }),
              c.gives_up_after);
    EXPECT_FALSE(ran);
    EXPECT_EQ(scm.WaitTime, c.sleep);
  }
}

}  // namespace
