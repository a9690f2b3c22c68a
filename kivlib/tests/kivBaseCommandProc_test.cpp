#include "kivlib/kivBaseCommandProc.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "kivlib/tests/support/LogCapture.h"
#include "platform/message_window.h"
#include "testing/Eventually.h"
#include "testing/FixedClocks.h"
#include "vcl/Exception.h"
#include "vcl/Mutex.h"

namespace {

constexpr uint32_t kQuit = 1125;
constexpr uint32_t kFails = 1130;

// Records the commands it sees; kQuit ends the loop, kFails throws.
class TRecordingEngine : public TBaseCommandProc {
 public:
  std::vector<uint32_t> Seen() {
    vcl::MutexLock lock(mu_);
    return seen_;
  }

 protected:
  bool HandleCommand(TMessage& message) override {
    {
      vcl::MutexLock lock(mu_);
      seen_.push_back(message.Msg);
    }
    if (message.Msg == kQuit) plat::PostQuitMessage(0);
    if (message.Msg == kFails) throw vcl::Exception("boom");
    return message.Msg >= plat::WM_USER;
  }

 private:
  vcl::Mutex mu_;
  std::vector<uint32_t> seen_ GUARDED_BY(mu_);
};

// Runs an engine on a thread of its own with fixed clocks; the test steps
// the clocks and looks at what the engine did once it is idle.
class CommandProcTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (engine_thread_.joinable()) {
      engine_->PostCommand(kQuit, 0);
      engine_thread_.join();
    }
  }

  // Constructs the engine on its thread, runs `setup` there, then the loop.
  void StartEngine(std::function<void(TRecordingEngine&)> setup) {
    std::promise<TRecordingEngine*> made;
    engine_thread_ = std::thread([&made, setup] {
      TRecordingEngine engine;
      setup(engine);
      made.set_value(&engine);
      engine.RunMessageLoop();
    });
    engine_ = made.get_future().get();
  }

  // Waits (bounded) until the engine thread is idle in its loop.
  void WaitIdle() {
    ASSERT_TRUE(testing_gw::Eventually([&] { return clocks_.clock().BlockedWaiters() != 0; },
                                       "the engine goes idle"));
  }

  void Advance(uint64_t ms) {
    WaitIdle();
    // Advancing counts the engine as busy until it has looked at its timers
    // and blocks again.
    clocks_.Advance(ms);
    WaitIdle();
  }

  testing_gw::FixedClocks clocks_;
  testing_gw::LogCapture log_;
  std::thread engine_thread_;
  TRecordingEngine* engine_ = nullptr;
};

TEST_F(CommandProcTest, ImmediateDelayedRearmedAndCancelledCommands) {
  bool cancelled = false, unknown_cancelled = true;
  StartEngine([&](TRecordingEngine& e) {
    e.PostCommand(1200, 0);
    e.PostCommand(1201, -5);
    e.PostCommand(1202, 1000);
    e.PostCommand(1203, 1000);
    e.PostCommand(1203, 2000);  // re-armed: fires once, later
    e.PostCommand(1204, 500);
    cancelled = e.CancelCommand(1204);
    unknown_cancelled = e.CancelCommand(1299);
  });
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(unknown_cancelled);
  WaitIdle();
  EXPECT_EQ(engine_->Seen(), (std::vector<uint32_t>{1200, 1201}));
  Advance(999);
  EXPECT_EQ(engine_->Seen().size(), 2u);
  Advance(1);
  EXPECT_EQ(engine_->Seen(), (std::vector<uint32_t>{1200, 1201, 1202}));
  Advance(1000);
  Advance(5000);
  EXPECT_EQ(engine_->Seen(), (std::vector<uint32_t>{1200, 1201, 1202, 1203}));
  EXPECT_FALSE(log_.Has("WM_TIMER come but timer id not found in list"));
}

TEST_F(CommandProcTest, UnknownTimerAndFailingCommandAreLoggedAndTheLoopGoesOn) {
  bool unsettable_posted = true;
  StartEngine([&](TRecordingEngine& e) {
    unsettable_posted = e.PostCommand(0, 100);  // timer id 0 cannot be set
    plat::PostMessage(e.Handle(), plat::WM_TIMER, 4242, 0);
    e.PostCommand(kFails, 0);
    e.PostCommand(1200, 0);
  });
  WaitIdle();
  EXPECT_EQ(engine_->Seen(), (std::vector<uint32_t>{plat::WM_TIMER, kFails, 1200}));
  engine_->PostCommand(kQuit, 0);
  engine_thread_.join();
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"TBaseCommandProc.Create",
                                      "Unable to set timer Msg = 0, DelayMS = 100",
                                      "Message loop start",
                                      "\tWM_TIMER come but timer id not found in list",
                                      "\tERROR: Message 1130 failed Exception \"Exception\" (boom)",
                                      "Message loop finished"}));
  EXPECT_FALSE(unsettable_posted);
}

}  // namespace
