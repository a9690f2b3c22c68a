// Waiting for state guarded by a vcl::Mutex to change. The waiter holds the
// mutex through a MutexLock and waits until its condition holds; the wait
// lets the mutex go and takes it again before it looks at the condition, so
// the analysis sees the lock held throughout:
//
//   vcl::MutexLock lock(mu_);
//   ready_changed_.Wait(lock, [this]() REQUIRES(mu_) { return ready_; });
//
// The condition runs with the mutex held: annotate it REQUIRES(mu) when it
// reads guarded state (the analysis then checks its body). The forms
// without a condition may end without a notification (spuriously): loop on
// the condition around them. Notify may be called with or without the mutex
// held.
#pragma once

#include <chrono>
#include <condition_variable>

#include "vcl/Mutex.h"

namespace vcl {

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

  // Waits until notified. `lock` must hold its mutex, and holds it again on
  // return.
  void Wait(MutexLock& lock) { cv_.wait(lock.lock_); }

  // As Wait, but returns false once `deadline` has passed.
  template <typename Clock, typename Duration>
  bool WaitUntil(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& deadline) {
    return cv_.wait_until(lock.lock_, deadline) == std::cv_status::no_timeout;
  }

  // Waits until `condition()` is true.
  template <typename Condition>
  void Wait(MutexLock& lock, Condition condition) {
    cv_.wait(lock.lock_, condition);
  }

  // Waits until `condition()` is true or `timeout` has passed; what
  // `condition()` gives at the end.
  template <typename Rep, typename Period, typename Condition>
  bool WaitFor(MutexLock& lock, const std::chrono::duration<Rep, Period>& timeout,
               Condition condition) {
    return cv_.wait_for(lock.lock_, timeout, condition);
  }

  // Waits until `condition()` is true or `deadline` has passed; what
  // `condition()` gives at the end.
  template <typename Clock, typename Duration, typename Condition>
  bool WaitUntil(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& deadline,
                 Condition condition) {
    return cv_.wait_until(lock.lock_, deadline, condition);
  }

 private:
  std::condition_variable cv_;
};

}  // namespace vcl
