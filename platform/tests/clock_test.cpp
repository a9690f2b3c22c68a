#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testing/BoundedThread.h"
#include "testing/Eventually.h"

namespace {

using testing_gw::Eventually;

// A sleep on a fake clock ends when the clock has moved that far, neither
// before nor on a real-time limit.
TEST(ClockTest, SleepForEndsWhenItsClockHasMovedThatFar) {
  plat::FakeClock clock;
  std::atomic<bool> woke{false};
  testing_gw::BoundedThread sleeper([&] {
    plat::SleepFor(clock, 1000);
    woke = true;
  });
  ASSERT_TRUE(Eventually([&] { return clock.BlockedWaiters() == 1; }, "the sleeper waits"));
  clock.Advance(999);
  ASSERT_TRUE(Eventually([&] { return clock.BlockedWaiters() == 1; }, "the sleeper waits again"));
  EXPECT_FALSE(woke);
  clock.Advance(1);
  sleeper.Join();
  EXPECT_TRUE(woke);
}

}  // namespace
