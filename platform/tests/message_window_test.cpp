/*
 * Exercises per-thread message queues: the order of posted messages, timers and the quit request,
 * and what a sender on another thread learns when its message is handled, times out, is dropped or
 * makes the procedure throw. Windows are created on threads started by the test, and time moves
 * only when a test advances the fake clock. Promises and polling put the threads into a known
 * state before the next step, such as a sender that is already blocked. Variables shared between
 * threads are read after a promise, a reply or a join has ordered the accesses.
 */
#include "platform/message_window.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"
#include "testing/FixedClocks.h"

namespace plat {
namespace {

using testing_gw::BoundedThread;
using testing_gw::Eventually;

// The parts of a received message that the tests compare; lParam is not kept.
struct Seen {
  HWND hwnd;
  uint32_t message;
  WPARAM wParam;
};

// Queues belong to threads and capture the message clock when made, so every
// test works on threads of its own with the fake clock installed first.
class MessageWindowTest : public ::testing::Test {
 protected:
  // A fixture member, so it is built before the test body starts any thread and every queue made
  // there picks up the fake clock.
  testing_gw::FixedClocks clocks_;
};

// Everything PeekMessage(PM_REMOVE) yields right now, WM_TIMER included.
std::vector<Seen> Drain() {
  // Does not block: the loop ends as soon as nothing is queued or due at the current fake time.
  // Fetching also runs messages sent from other threads, though those do not appear in the result.
  std::vector<Seen> seen;
  MSG msg;
  while (PeekMessage(msg, PM_REMOVE)) seen.push_back({msg.hwnd, msg.message, msg.wParam});
  return seen;
}

TEST_F(MessageWindowTest, PostedMessagesComeInOrderThenTheQuitRequest) {
  BoundedThread([] {
    HWND hwnd = CreateMessageWindow(DefWindowProc);
    ASSERT_NE(hwnd, nullptr);
    PostQuitMessage(7);  // comes only after everything posted
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 100, 1, 0));
    ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 101, 2, 0));
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 102, 3, 0));

    std::vector<Seen> seen;
    MSG msg;
    while (GetMessage(msg)) seen.push_back({msg.hwnd, msg.message, msg.wParam});
    EXPECT_EQ(msg.message, WM_QUIT);
    // The exit code given to PostQuitMessage arrives as wParam.
    EXPECT_EQ(msg.wParam, 7u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, WM_USER + 100u);
    EXPECT_EQ(seen[0].hwnd, hwnd);
    EXPECT_EQ(seen[1].message, WM_USER + 101u);
    // A message posted to the thread belongs to no window, yet it keeps its place between the two
    // window messages.
    EXPECT_EQ(seen[1].hwnd, nullptr);
    EXPECT_EQ(seen[2].wParam, 3u);

    // WM_QUIT posted to a window ends the loop as well.
    ASSERT_TRUE(PostMessage(hwnd, WM_QUIT, 0, 0));
    // A false return still fills msg, which is how the window of the posted WM_QUIT can be
    // checked.
    EXPECT_FALSE(GetMessage(msg));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_TRUE(DestroyWindow(hwnd));
  });
}

TEST_F(MessageWindowTest, DispatchCallsTheProcedureOfTheWindow) {
  BoundedThread([] {
    std::vector<uint32_t> handled;
    // Returning wParam + 1 shows that the result travels back through both routes: 41 gives 42
    // when dispatched, 9 gives 10 when sent.
    HWND hwnd = CreateMessageWindow([&](HWND, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
      handled.push_back(message);
      return static_cast<LRESULT>(wParam) + 1;
    });
    PostMessage(hwnd, WM_USER + 5, 41, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(msg), 42);
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 6, 9, 0), 10);  // own thread: direct call
    EXPECT_EQ(handled, (std::vector<uint32_t>{WM_USER + 5, WM_USER + 6}));
    DestroyWindow(hwnd);
  });
}

TEST_F(MessageWindowTest, TimerFiresOnceAtItsDeadline) {
  BoundedThread([this] {
    HWND hwnd = CreateMessageWindow(DefWindowProc);
    ASSERT_EQ(SetTimer(hwnd, 1124, 100), 1124u);
    EXPECT_TRUE(Drain().empty());
    // One short of the 100 deadline; the next single step reaches it exactly, so a timer is due at
    // its deadline and not after it.
    clocks_.Advance(99);
    EXPECT_TRUE(Drain().empty());
    clocks_.Advance(1);
    std::vector<Seen> seen = Drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_TIMER);
    EXPECT_EQ(seen[0].wParam, 1124u);
    EXPECT_EQ(seen[0].hwnd, hwnd);
    // Ten more periods bring nothing, because a timer here fires once and does not repeat.
    clocks_.Advance(1000);
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(KillTimer(hwnd, 1124));  // already came
    DestroyWindow(hwnd);
  });
}

TEST_F(MessageWindowTest, RearmingReplacesTheDeadlineAndKillDisarms) {
  BoundedThread([this] {
    HWND hwnd = CreateMessageWindow(DefWindowProc);
    SetTimer(hwnd, 5, 100);
    clocks_.Advance(50);
    SetTimer(hwnd, 5, 100);  // now due 150 after the start
    // The time is now 110, past the first deadline of 100, so a message here would mean the old
    // timer survived. The next 40 reach 150.
    clocks_.Advance(60);
    EXPECT_TRUE(Drain().empty());
    clocks_.Advance(40);
    EXPECT_EQ(Drain().size(), 1u);

    SetTimer(hwnd, 6, 10);
    EXPECT_TRUE(KillTimer(hwnd, 6));
    EXPECT_FALSE(KillTimer(hwnd, 6));
    clocks_.Advance(100);
    EXPECT_TRUE(Drain().empty());
    DestroyWindow(hwnd);
  });
}

TEST_F(MessageWindowTest, TimersWaitWhilePostedMessagesAreQueued) {
  BoundedThread([this] {
    HWND hwnd = CreateMessageWindow(DefWindowProc);
    SetTimer(hwnd, 2, 30);
    SetTimer(hwnd, 1, 10);
    // Both timers, due at 10 and 30, are overdue before anything is posted, and still the posted
    // messages come out first.
    clocks_.Advance(50);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    std::vector<Seen> seen = Drain();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, WM_USER + 1u);
    EXPECT_EQ(seen[1].message, WM_USER + 2u);
    EXPECT_EQ(seen[2].wParam, 1u);  // earlier deadline first
    EXPECT_EQ(seen[3].wParam, 2u);
    DestroyWindow(hwnd);
  });
}

// The owner checks a zero timer id and a destroyed window, while the test's own thread checks a
// live window that belongs to another thread. The two promises keep the window alive during that
// second check.
TEST_F(MessageWindowTest, TimerCallsCheckTheWindowAndItsThread) {
  HWND hwnd = nullptr;
  std::promise<void> made;
  std::promise<void> checked;
  BoundedThread owner([&] {
    hwnd = CreateMessageWindow(DefWindowProc);
    EXPECT_EQ(SetTimer(hwnd, 0, 10), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Also publishes hwnd: the test thread reads it only after this.
    made.set_value();
    checked.get_future().wait();
    DestroyWindow(hwnd);
    EXPECT_EQ(SetTimer(hwnd, 1, 10), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  });
  made.get_future().wait();
  EXPECT_EQ(SetTimer(hwnd, 1, 10), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  checked.set_value();
}

TEST_F(MessageWindowTest, GetMessageWakesWhenTheClockPassesATimer) {
  std::vector<Seen> seen;
  BoundedThread owner([&] {
    HWND hwnd = CreateMessageWindow(DefWindowProc);
    SetTimer(hwnd, 7, 500);
    MSG msg;
    ASSERT_TRUE(GetMessage(msg));
    seen.push_back({msg.hwnd, msg.message, msg.wParam});
    DestroyWindow(hwnd);
  });
  // Advancing before the owner has set its timer and blocked would move the timer's deadline to
  // 1000, and the single step of 500 would never reach it.
  ASSERT_TRUE(Eventually([&] { return clocks_.clock().BlockedWaiters() == 1; },
                         "the owner waits for its timer"));
  clocks_.Advance(500);
  owner.Join();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, WM_TIMER);
  EXPECT_EQ(seen[0].wParam, 7u);
}

// Runs a window on its own thread with a standard loop until WM_QUIT.
class LoopThread {
 public:
  // Returns only when the window exists, because hwnd_ waits for the thread to hand it over. After
  // WM_QUIT the thread stays parked with the window still alive but no longer pumped, until Finish
  // lets it destroy the window. Call AwaitLoopEnd and Finish at most once each, as a promise gives
  // out its future and takes its value a single time.
  explicit LoopThread(WNDPROC proc)
      : thread_([this, proc] {
          HWND hwnd = CreateMessageWindow(proc);
          handle_.set_value(hwnd);
          MSG msg;
          while (GetMessage(msg)) DispatchMessage(msg);
          loop_ended_.set_value();
          after_loop_.get_future().wait();
          DestroyWindow(hwnd);
        }),
        hwnd_(handle_.get_future().get()) {}

  HWND hwnd() const { return hwnd_; }
  void AwaitLoopEnd() { loop_ended_.get_future().wait(); }
  void Finish() {
    after_loop_.set_value();
    thread_.Join();
  }

 private:
  std::promise<HWND> handle_;
  std::promise<void> loop_ended_;
  std::promise<void> after_loop_;
  // Declared after the promises its body uses and before hwnd_, whose initializer waits for that
  // body. Members are initialized in this order, so moving one breaks the start.
  BoundedThread thread_;
  HWND hwnd_;
};

TEST_F(MessageWindowTest, SendFromAnotherThreadRunsOnTheOwnerAndReturnsTheResult) {
  uint32_t handled_on = 0;
  LoopThread loop([&](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    handled_on = GetCurrentThreadId();
    return message == WM_USER + 100 ? static_cast<LRESULT>(wParam) * 2 + lParam : 0;
  });
  // Starts at -1 so that the 0 checked below must have been written by the call.
  LRESULT result = -1;
  BoundedThread([&] {
    // The procedure computes 20 * 2 + 2 on the owner thread. The reply also orders the write of
    // handled_on before the reads that follow.
    EXPECT_EQ(SendMessage(loop.hwnd(), WM_USER + 100, 20, 2), 42);
    EXPECT_NE(handled_on, 0u);
    EXPECT_NE(handled_on, GetCurrentThreadId());
    EXPECT_TRUE(SendMessageTimeout(loop.hwnd(), WM_USER + 1, 0, 0, SMTO_NORMAL, kSendWaitForever, &result));
    EXPECT_EQ(result, 0);  // a real 0, told apart from a failure
  });

  ASSERT_TRUE(PostMessage(loop.hwnd(), WM_QUIT, 0, 0));
  loop.AwaitLoopEnd();
  // The loop has ended but the window still exists: fail at once, no hang.
  BoundedThread([&] {
    EXPECT_FALSE(SendMessageTimeout(loop.hwnd(), WM_USER + 100, 1, 0, SMTO_NORMAL, kSendWaitForever, &result));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  });
  EXPECT_TRUE(IsWindow(loop.hwnd()));
  loop.Finish();

  EXPECT_FALSE(IsWindow(loop.hwnd()));
  EXPECT_FALSE(SendMessageTimeout(loop.hwnd(), WM_USER + 100, 1, 0, SMTO_NORMAL, kSendWaitForever, &result));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // SendMessage has no separate failure value, so a missing window looks like a procedure that
  // returned 0; SendMessageTimeout is the call that tells them apart.
  EXPECT_EQ(SendMessage(loop.hwnd(), WM_USER + 100, 1, 0), 0);
  EXPECT_FALSE(PostMessage(loop.hwnd(), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The owner stops pumping while a sender waits; how it then goes away.
enum class OwnerEnd { kDestroysWindow, kThreadExits };

class BlockedSenderTest : public MessageWindowTest,
                          public ::testing::WithParamInterface<OwnerEnd> {};

// The sender waits without a time limit, so only the end of the window or of its thread can
// release it.
TEST_P(BlockedSenderTest, IsReleasedWithAFailure) {
  std::promise<HWND> made;
  BoundedThread owner([&] {
    HWND hwnd = CreateMessageWindow(DefWindowProc);
    made.set_value(hwnd);
    // The high half of the status tells what is waiting now. Polling it does not run the message,
    // so the sender is surely blocked when the owner goes on to its end.
    ASSERT_TRUE(Eventually([] { return (GetQueueStatus(QS_SENDMESSAGE) >> 16) != 0; },
                           "a sent message waits in the queue"));
    if (GetParam() == OwnerEnd::kDestroysWindow) DestroyWindow(hwnd);
  });
  HWND hwnd = made.get_future().get();
  LRESULT result = 0;
  BoundedThread sender([&] {
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, kSendWaitForever, &result));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  });
  sender.Join();
  owner.Join();
  EXPECT_FALSE(IsWindow(hwnd));
}

INSTANTIATE_TEST_SUITE_P(OwnerEnds, BlockedSenderTest,
                         ::testing::Values(OwnerEnd::kDestroysWindow, OwnerEnd::kThreadExits),
                         [](const ::testing::TestParamInfo<OwnerEnd>& info) {
                           return info.param == OwnerEnd::kDestroysWindow ? "WindowDestroyed"
                                                                          : "OwnerThreadExits";
                         });

// The first message is handled and reports error 0 with 21 * 2 = 42. The second is still queued
// when the window is destroyed and reports the error with result 0. The third finds no window, so
// the call itself fails and the callback is not run.
TEST_F(MessageWindowTest, SendCallbackHearsOfTheHandledAndTheDroppedMessage) {
  std::promise<HWND> made;
  std::promise<void> queued;
  std::promise<void> pumped;
  BoundedThread owner([&] {
    HWND hwnd = CreateMessageWindow([](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
      return message == WM_USER ? lParam * 2 : 0;
    });
    made.set_value(hwnd);
    // Holds the owner back until the first message is queued, so the single peek below is certain
    // to find it.
    queued.get_future().wait();
    MSG msg;
    PeekMessage(msg, PM_NOREMOVE);  // handles the first sent message
    pumped.set_value();
    ASSERT_TRUE(Eventually([] { return (GetQueueStatus(QS_SENDMESSAGE) >> 16) != 0; },
                           "the second message waits in the queue"));
    DestroyWindow(hwnd);
  });
  HWND hwnd = made.get_future().get();
  std::promise<std::pair<uint32_t, LRESULT>> handled;
  std::promise<std::pair<uint32_t, LRESULT>> dropped;
  ASSERT_TRUE(SendMessageCallback(hwnd, WM_USER, 0, 21, [&](uint32_t error, LRESULT result) {
    handled.set_value({error, result});
  }));
  queued.set_value();
  EXPECT_EQ(handled.get_future().get(), std::make_pair(uint32_t{0}, LRESULT{42}));
  // The second message must wait until the peek has returned; sent earlier, it could be handled by
  // that same peek instead of being dropped.
  pumped.get_future().wait();
  ASSERT_TRUE(SendMessageCallback(hwnd, WM_USER, 0, 1, [&](uint32_t error, LRESULT result) {
    dropped.set_value({error, result});
  }));
  EXPECT_EQ(dropped.get_future().get(), std::make_pair(uint32_t{ERROR_INVALID_WINDOW_HANDLE}, LRESULT{0}));
  owner.Join();

  bool called = false;
  EXPECT_FALSE(SendMessageCallback(hwnd, WM_USER, 0, 1, [&](uint32_t, LRESULT) { called = true; }));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(called);
}

// The owner does not pump until the sender has given up, so the timeout is certain. Its later
// Drain would run the procedure if the message were still queued, and calls staying 0 shows that
// it was withdrawn.
TEST_F(MessageWindowTest, SendTimesOutOnTheMessageClockAndIsNotDeliveredLate) {
  std::promise<HWND> made;
  std::promise<void> timed_out;
  int calls = 0;
  BoundedThread owner([&] {
    HWND hwnd = CreateMessageWindow([&](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT {
      ++calls;
      return 0;
    });
    made.set_value(hwnd);
    timed_out.get_future().wait();
    Drain();
    DestroyWindow(hwnd);
  });
  HWND hwnd = made.get_future().get();
  BoundedThread sender([&] {
    LRESULT result = 0;
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 100, &result));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  });
  // The sender must already be waiting when the clock moves, or its 100 would be counted from the
  // later time and not run out.
  ASSERT_TRUE(Eventually([&] { return clocks_.clock().BlockedWaiters() == 1; },
                         "the sender waits for its reply"));
  clocks_.Advance(100);
  sender.Join();
  timed_out.set_value();
  owner.Join();
  EXPECT_EQ(calls, 0);
}

// The message is sent, not posted, so the procedure runs inside the owner's GetMessage. One
// exception has two effects: the waiting sender is released with ERROR_GEN_FAILURE, and the
// owner's loop is left through the catch.
TEST_F(MessageWindowTest, AThrowingProcedureFailsTheSenderAndLeavesTheLoop) {
  std::promise<HWND> made;
  bool loop_left_by_exception = false;
  BoundedThread owner([&] {
    HWND hwnd = CreateMessageWindow([](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT {
      throw std::runtime_error("handler failed");
    });
    made.set_value(hwnd);
    MSG msg;
    try {
      while (GetMessage(msg)) DispatchMessage(msg);
    } catch (const std::runtime_error&) {
      loop_left_by_exception = true;
    }
    DestroyWindow(hwnd);
  });
  HWND hwnd = made.get_future().get();
  BoundedThread([&] {
    LRESULT result = 0;
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, kSendWaitForever, &result));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  });
  owner.Join();
  EXPECT_TRUE(loop_left_by_exception);
}

}  // namespace
}  // namespace plat
