// A monotonic millisecond clock that code waits on, and a fake one that
// tests move by hand.
//
// Code that waits for a deadline (message-queue timers, send time-outs) asks
// its Clock for the time and waits through a ClockWaiter made by that clock,
// so a test can swap in FakeClock and never sleep on real time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "vcl/Mutex.h"

namespace plat {

// A deadline that never comes.
inline constexpr uint64_t kNoDeadline = UINT64_MAX;

// An auto-reset wake-up signal for one waiting thread, timed by its clock.
// Wake() may be called from any thread.
class ClockWaiter {
 public:
  virtual ~ClockWaiter() = default;

  // Makes the current WaitUntil return, or the next one when nobody waits
  // now. Wake-ups do not count up: several before a wait release it once.
  virtual void Wake() = 0;

  // Returns when woken, or when the clock reaches `deadline_ms`
  // (kNoDeadline: only when woken). Consumes a pending wake-up.
  virtual void WaitUntil(uint64_t deadline_ms) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds on a monotonic scale; never goes back.
  virtual uint64_t NowMs() = 0;

  // A waiter timed by this clock. The clock must outlive it.
  virtual std::unique_ptr<ClockWaiter> NewWaiter() = 0;
};

// The real monotonic clock (CLOCK_MONOTONIC).
Clock& SystemClock();

// Returns once `clock` has moved on by `ms`: a pause of real time on
// SystemClock(), and on a FakeClock one that ends only when the test has
// advanced it that far (the sleeping thread shows in BlockedWaiters()).
// How the system sleeps, so that no test waits on real time.
void SleepFor(Clock& clock, uint64_t ms);

// A clock that stands still until Advance() moves it. Advancing wakes every
// waiter of this clock so it can look at its deadline again.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(uint64_t start_ms = 1000000);
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint64_t NowMs() override;
  std::unique_ptr<ClockWaiter> NewWaiter() override;

  void Advance(uint64_t ms);

  // How many waiters of this clock are blocked in WaitUntil right now; lets
  // a test hold back until another thread has gone idle. A waiter woken by
  // Wake() or Advance() counts as busy until it blocks again.
  size_t BlockedWaiters();

  // How many times NowMs() has been read so far. Code that waits on
  // something else than this clock between its looks at it (a socket, in
  // slices of real time) shows this way that it has seen a move: once it
  // has read the clock twice after an Advance, it has acted on the new
  // time at least once.
  uint64_t Readings() const { return readings_.load(); }

 private:
  class Waiter;
  friend class Waiter;

  std::atomic<uint64_t> now_ms_;
  std::atomic<uint64_t> readings_{0};
  vcl::Mutex mu_;
  std::set<Waiter*> waiters_ GUARDED_BY(mu_);
};

}  // namespace plat
