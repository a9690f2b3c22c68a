/*
 * Puts a test in charge of time by installing a fake message clock and a Now() source that adds a
 * millisecond count to a base time. Advance moves both, while SetNow and ticking touch only the
 * time-stamp side. The base, the count and the tick flag are shared under mu_.
 */
#include "testing/FixedClocks.h"

#include <atomic>

#include "platform/message_window.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"

namespace testing_gw {

namespace {
constexpr double kMsPerDay = 86400000.0;
}  // namespace

vcl::TDateTime FixedClocks::DefaultNow() {
  return vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(7, 8, 9, 500);
}

FixedClocks::FixedClocks(vcl::TDateTime now) : base_(now) {
  plat::SetMessageClock(&clock_);
  vcl::SetNowSource([this] { return ReadNow(); });
}

// The installed source reads members through this, so it is removed before they are destroyed.
FixedClocks::~FixedClocks() {
  vcl::SetNowSource(nullptr);
  plat::SetMessageClock(nullptr);
}

void FixedClocks::Advance(uint64_t ms) {
  {
    // The time stamp moves first and the lock is released before the clock moves, so a thread
    // woken by the deadline clock reads a Now() that has already advanced.
    vcl::MutexLock lock(mu_);
    offset_ms_ += ms;
  }
  clock_.Advance(ms);
}

uint64_t FixedClocks::AdvanceWhile(const std::function<void()>& body, uint64_t step_ms) {
  std::atomic<bool> done{false};
  uint64_t moved_ms = 0;
  BoundedThread caller([&] {
    const uint64_t start = clock_.NowMs();
    body();
    // Measured on the calling thread, so steps made before it starts or after it ends don't count.
    // A 1200 ms wait with 500 ms steps gives 1500 or more.
    moved_ms = clock_.NowMs() - start;
    done = true;
  });
  EXPECT_TRUE(Eventually(
      [&] {
        if (!done) Advance(step_ms);
        return done.load();
      },
      "the call waiting on the deadline clock returns"));
  caller.Join();
  return moved_ms;
}

void FixedClocks::SetNow(vcl::TDateTime now) {
  vcl::MutexLock lock(mu_);
  base_ = now;
  offset_ms_ = 0;
}

void FixedClocks::TickEveryReading() {
  vcl::MutexLock lock(mu_);
  tick_ = true;
}

vcl::TDateTime FixedClocks::ReadNow() {
  vcl::MutexLock lock(mu_);
  // Ticks share the count with Advance: after Advance(500) the first ticking reading is base plus
  // 501 ms.
  if (tick_) ++offset_ms_;
  // Whole milliseconds over a fixed base, so no rounding adds up.
  return base_ + static_cast<double>(offset_ms_) / kMsPerDay;
}

::testing::AssertionResult ClockReadAgain(plat::FakeClock& clock, uint64_t readings) {
  const uint64_t target = clock.Readings() + readings;
  return Eventually([&] { return clock.Readings() >= target; },
                    std::to_string(readings) + " more readings of the clock");
}

}  // namespace testing_gw
