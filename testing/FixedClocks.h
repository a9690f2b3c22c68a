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
#include <mutex>

#include "platform/clock.h"
#include "vcl/DateTime.h"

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
  // The time stamp Now() gives from here on; the deadline clock stays.
  void SetNow(vcl::TDateTime now);
  // Every reading of Now() is one millisecond later than the one before,
  // the first one millisecond after the set time: for code that names
  // files by time stamp and must get a new name each time.
  void TickEveryReading();

 private:
  vcl::TDateTime ReadNow();

  plat::FakeClock clock_;
  std::mutex mu_;  // guards the three below; Now() is read from any thread
  vcl::TDateTime base_;
  uint64_t offset_ms_ = 0;
  bool tick_ = false;
};

}  // namespace testing_gw
