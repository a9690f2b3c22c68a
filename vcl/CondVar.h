// Waiting for state guarded by a vcl::Mutex to change. The waiter holds the
// mutex through a MutexLock, checks its condition, and waits; the wait lets
// the mutex go and takes it again before it returns, so the analysis sees
// the lock held throughout:
//
//   vcl::MutexLock lock(mu_);
//   while (!ready_) ready_changed_.Wait(lock);
//
// Waits may end without a notification (spuriously): always loop on the
// condition. Notify may be called with or without the mutex held.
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

  // As Wait, but returns false once `timeout` has passed.
  template <typename Rep, typename Period>
  bool WaitFor(MutexLock& lock, const std::chrono::duration<Rep, Period>& timeout) {
    return cv_.wait_for(lock.lock_, timeout) == std::cv_status::no_timeout;
  }

 private:
  std::condition_variable cv_;
};

}  // namespace vcl
