// What the shared engine does for an engine that only has its hooks: the
// restart and shutdown commands, which the synchronisation engine's tests do
// not reach, and the routing of report lines of both kinds of engine.
#include "lib/GwEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "kivlib/tests/support/LogCapture.h"
#include "lib/AppConsts.h"
#include "platform/message_window.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"

namespace {

using testing_gw::Eventually;

// Runs do nothing; the engine is busy while `busy` is set and counts what
// it was asked to abort in `aborts`.
class TTestEngine : public TGwEngine {
 public:
  TTestEngine(plat::Clock& clock, std::atomic<bool>& busy, std::atomic<int>& aborts)
      : TGwEngine("TTestEngine", clock, [](int) { return 0; }), fBusy(busy), fAborts(aborts) {}
  ~TTestEngine() override { BeginDestroy(); }

  void PipeCommand(const std::string&, std::string&) override {}

 private:
  void CMSyncStart() override {}
  void CMProcRun() override {}
  void CMSyncDone() override {}
  bool HoldsProcesses() const override { return fBusy; }
  void AbortRunningRequest() override { ++fAborts; }

  std::atomic<bool>& fBusy;
  std::atomic<int>& fAborts;
};

class GwEngineTest : public ::testing::Test {
 protected:
  GwEngineTest() {
    plat::SetMessageClock(&clock_);
    options_.SyncInterval = 60000;
    GwOptions = &options_;
    DebugDumper = &dumper_;
    EMailMessages = &messages_;
  }
  ~GwEngineTest() override {
    Post(CM_SHUTDOWN);
    Post(CM_SHUTDOWN);
    thread_.reset();
    GwOptions = nullptr;
    DebugDumper = nullptr;
    EMailMessages = nullptr;
    plat::SetMessageClock(nullptr);
  }

  void StartEngine() {
    thread_ = std::make_unique<testing_gw::BoundedThread>([this] {
      TTestEngine engine(clock_, busy_, aborts_);
      engine.PostStart();
      hwnd_ = engine.Handle();
      engine.RunMessageLoop();
      Log("loop ended");
    });
    ASSERT_TRUE(Eventually([&] { return hwnd_ != nullptr; }, "the engine"));
    ASSERT_TRUE(WaitCount("TTestEngine.CMStart", 1));
  }
  // A command from another thread, as the service hooks post theirs; a
  // window already gone takes no post.
  void Post(uint32_t command) { plat::PostMessage(hwnd_, command, 0, 0); }
  // The engine has handled what the clock made due and waits again.
  ::testing::AssertionResult EngineIdle() {
    return Eventually([&] { return clock_.BlockedWaiters() > 0; }, "the engine waits");
  }

  size_t Count(const std::string& line) const {
    size_t count = 0;
    for (const std::string& l : log_.lines()) {
      const size_t text = l.find_first_not_of('\t');
      count += text != std::string::npos && l.compare(text, std::string::npos, line) == 0;
    }
    return count;
  }
  ::testing::AssertionResult WaitCount(const std::string& line, size_t times) {
    return Eventually([&] { return Count(line) >= times; }, line);
  }

  testing_gw::LogCapture log_;
  plat::FakeClock clock_;
  TGwOpt options_;
  TDebugDump dumper_;
  TEMailUserMessages messages_{options_, dumper_};
  std::atomic<bool> busy_{false};
  std::atomic<int> aborts_{0};
  std::atomic<plat::HWND> hwnd_{nullptr};
  std::unique_ptr<testing_gw::BoundedThread> thread_;
};

TEST_F(GwEngineTest, RestartStopsAnActiveEngineAndStartsItAgainLater) {
  StartEngine();
  Post(CM_RESTART);
  // Each delay counts from when the engine armed it, once it waits again.
  ASSERT_TRUE(WaitCount("__ Engine active or busy, wait 5 seconds", 1));
  ASSERT_TRUE(EngineIdle());
  clock_.Advance(5000);
  ASSERT_TRUE(WaitCount("__ Engine not active, statring in 3 second", 1));
  EXPECT_EQ(Count("__ Restarting engine"), 2u);
  ASSERT_TRUE(EngineIdle());
  clock_.Advance(2999);
  ASSERT_TRUE(EngineIdle());
  EXPECT_EQ(Count("TTestEngine.CMStart"), 1u);
  clock_.Advance(1);
  ASSERT_TRUE(WaitCount("TTestEngine.CMStart", 2));
}

TEST_F(GwEngineTest, ABusyEngineShutsDownAfterItsRunOrAtOnceWhenAskedAgain) {
  StartEngine();
  busy_ = true;
  Post(CM_SHUTDOWN);
  ASSERT_TRUE(WaitCount(
      "WARNING: Unable to shutdown while processes active. Shutdown sheduled after process "
      "completion",
      1));
  Post(CM_RESTART);
  ASSERT_TRUE(WaitCount("Shutdown in progress...", 1));
  Post(CM_ABORT);
  ASSERT_TRUE(WaitCount("Aborting...", 1));
  EXPECT_EQ(aborts_, 1);
  EXPECT_EQ(Count("loop ended"), 0u);

  Post(CM_SHUTDOWN);
  ASSERT_TRUE(WaitCount("loop ended", 1));
  EXPECT_EQ(Count("Repeat shutdown request received. KILLING ALL"), 1u);
  EXPECT_EQ(aborts_, 2);
  EXPECT_EQ(Count("Posting WM_QUIT"), 0u);
}

TEST(GwEngineRoutingTest, EachLineGoesToOneReportByItsOwnText) {
  const struct {
    const char* line;
    TDebugRouting routing;
    bool debug;
    bool error;
  } cases[] = {
      {"DEBUG: record not updated normally", TDebugRouting::kExceptionsAndDebugLines, true, false},
      {"DEBUG: record not updated normally", TDebugRouting::kExceptions, false, false},
      {"DEBUG: and ERROR: both", TDebugRouting::kExceptionsAndDebugLines, true, false},
      {"DEBUG: and ERROR: both", TDebugRouting::kExceptions, false, true},
      {"Exception and MAIL: both", TDebugRouting::kExceptionsAndDebugLines, true, false},
      {"ERROR LOG: x", TDebugRouting::kExceptionsAndDebugLines, false, true},
      {"debug: lower case", TDebugRouting::kExceptionsAndDebugLines, false, false},
  };
  TGwOpt options;
  TDebugDump dumper;
  for (const auto& c : cases) {
    TEMailUserMessages messages(options, dumper);
    EMailMessages = &messages;
    RouteReportLine(c.line, c.line, c.routing);
    EXPECT_EQ(messages.DebugReport().find(c.line) != std::string::npos, c.debug) << c.line;
    EXPECT_EQ(messages.ErrorReport().find(c.line) != std::string::npos, c.error) << c.line;
  }
  // Outside data inside a line routes nothing: only the own text counts.
  TEMailUserMessages messages(options, dumper);
  EMailMessages = &messages;
  RouteReportLine("Value DEBUG: x", "Value ", TDebugRouting::kExceptionsAndDebugLines);
  EXPECT_EQ(messages.DebugReport(), "");
  EMailMessages = nullptr;
}

}  // namespace
