#include "platform/clock.h"

#include <chrono>

#include "vcl/CondVar.h"

namespace plat {

namespace {

using SteadyClock = std::chrono::steady_clock;

class SystemWaiter final : public ClockWaiter {
 public:
  void Wake() override {
    {
      vcl::MutexLock lock(mu_);
      signalled_ = true;
    }
    cv_.NotifyAll();
  }

  void WaitUntil(uint64_t deadline_ms) override {
    vcl::MutexLock lock(mu_);
    if (deadline_ms == kNoDeadline) {
      cv_.Wait(lock, [this]() REQUIRES(mu_) { return signalled_; });
    } else {
      const SteadyClock::time_point deadline{std::chrono::milliseconds(deadline_ms)};
      cv_.WaitUntil(lock, deadline, [this]() REQUIRES(mu_) { return signalled_; });
    }
    signalled_ = false;
  }

 private:
  vcl::Mutex mu_;
  vcl::CondVar cv_;
  bool signalled_ GUARDED_BY(mu_) = false;
};

class RealClock final : public Clock {
 public:
  uint64_t NowMs() override {
    const auto since = SteadyClock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  std::unique_ptr<ClockWaiter> NewWaiter() override {
    return std::make_unique<SystemWaiter>();
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

void SleepFor(Clock& clock, uint64_t ms) {
  const std::unique_ptr<ClockWaiter> waiter = clock.NewWaiter();
  const uint64_t deadline = clock.NowMs() + ms;
  // Nobody else holds the waiter to wake it, but a wake-up is no reason to
  // end the pause early.
  while (clock.NowMs() < deadline) waiter->WaitUntil(deadline);
}

// Waits without a real-time limit; FakeClock::Advance notifies every waiter
// after moving the time, under the waiter's own mutex, so a waiter that has
// just read the old time cannot miss the notification.
class FakeClock::Waiter final : public ClockWaiter {
 public:
  explicit Waiter(FakeClock* clock) : clock_(clock) {
    vcl::MutexLock lock(clock_->mu_);
    clock_->waiters_.insert(this);
  }

  ~Waiter() override {
    vcl::MutexLock lock(clock_->mu_);
    clock_->waiters_.erase(this);
  }

  // A woken waiter counts as busy at once, so a test that wakes it and then
  // waits for it to block again cannot see the old state.
  void Wake() override {
    {
      vcl::MutexLock lock(mu_);
      signalled_ = true;
      blocked_ = false;
    }
    cv_.NotifyAll();
  }

  void WaitUntil(uint64_t deadline_ms) override {
    vcl::MutexLock lock(mu_);
    // Not NowMs(): the waiter's own looks are not the code's readings.
    while (!signalled_ && clock_->now_ms_.load() < deadline_ms) {
      blocked_ = true;
      cv_.Wait(lock);
      blocked_ = false;
    }
    signalled_ = false;
  }

  // Called by the clock with its own mutex held (the clock's before the
  // waiter's, never the other way round).
  void TimeMoved() {
    vcl::MutexLock lock(mu_);
    blocked_ = false;
    cv_.NotifyAll();
  }

  bool Blocked() {
    vcl::MutexLock lock(mu_);
    return blocked_;
  }

 private:
  FakeClock* const clock_;
  vcl::Mutex mu_;
  vcl::CondVar cv_;
  bool signalled_ GUARDED_BY(mu_) = false;
  bool blocked_ GUARDED_BY(mu_) = false;
};

FakeClock::FakeClock(uint64_t start_ms) : now_ms_(start_ms) {}

FakeClock::~FakeClock() = default;

uint64_t FakeClock::NowMs() {
  readings_.fetch_add(1);
  return now_ms_.load();
}

std::unique_ptr<ClockWaiter> FakeClock::NewWaiter() {
  return std::make_unique<Waiter>(this);
}

void FakeClock::Advance(uint64_t ms) {
  now_ms_.fetch_add(ms);
  vcl::MutexLock lock(mu_);
  for (Waiter* waiter : waiters_) waiter->TimeMoved();
}

size_t FakeClock::BlockedWaiters() {
  vcl::MutexLock lock(mu_);
  size_t count = 0;
  for (Waiter* waiter : waiters_) {
    if (waiter->Blocked()) ++count;
  }
  return count;
}

}  // namespace plat
