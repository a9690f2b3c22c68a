// Fixes, for one test, both clocks the code reads: the platform clock that
// times deadlines, timers and time-outs (the message clock) becomes a
// FakeClock that moves only when the test says so, and vcl::Now(), the
// source of time stamps, returns a time the test sets. Both are put back
// when the object goes.
//
// Message queues take the message clock when their thread makes them, so
// create this before the threads under test and let it outlive them.
#pragma once

#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "vcl/DateTime.h"
#include "vcl/Mutex.h"

namespace testing_gw {

class FixedClocks {
 public:
  // 2024-03-05 07:08:09.500 local time.
  static vcl::TDateTime DefaultNow();

  explicit FixedClocks(vcl::TDateTime now = DefaultNow());
  ~FixedClocks();
  FixedClocks(const FixedClocks&) = delete;
  FixedClocks& operator=(const FixedClocks&) = delete;

  // The clock of deadlines and timers, for BlockedWaiters() and the like.
  plat::FakeClock& clock() { return clock_; }

  // Moves both clocks on by `ms`.
  void Advance(uint64_t ms);
  // Runs `body`, a call that waits for a time-out on the deadline clock, on
  // a thread of its own, and moves the clocks on by `step_ms` at a time, as
  // Eventually polls, until it has returned. Returns how far the deadline
  // clock moved from just before the call to just after it. A call that
  // has not returned within Eventually's limit fails the test.
  uint64_t AdvanceWhile(const std::function<void()>& body, uint64_t step_ms = 500);
  // The time stamp Now() gives from here on; the deadline clock stays.
  void SetNow(vcl::TDateTime now);
  // Every reading of Now() is one millisecond later than the one before,
  // the first one millisecond after the set time: for code that names
  // files by time stamp and must get a new name each time.
  void TickEveryReading();

 private:
  vcl::TDateTime ReadNow();

  plat::FakeClock clock_;
  vcl::Mutex mu_;  // Now() is read from any thread
  vcl::TDateTime base_ GUARDED_BY(mu_);
  uint64_t offset_ms_ GUARDED_BY(mu_) = 0;
  bool tick_ GUARDED_BY(mu_) = false;
};

// Returns once code on another thread has read `clock` `readings` more
// times (plat::FakeClock::Readings) after the call; fails naming what it
// waited for when that does not happen within Eventually's limit. With two
// readings after an Advance, the code has acted on the new time at least
// once: how a test shows that a move to just before a deadline changed
// nothing, where the code waits on a socket between its looks at the clock
// (a thread blocked on the clock itself shows it in BlockedWaiters()).
::testing::AssertionResult ClockReadAgain(plat::FakeClock& clock, uint64_t readings = 2);

}  // namespace testing_gw
