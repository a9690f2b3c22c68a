// Code the thread-safety check compiles (check_thread_safety.sh): as it
// stands it is correct and must compile without a warning under clang's
// analysis and under GCC; each FAULT_* switch adds one mistake the analysis
// must reject.
#include <chrono>

#include "vcl/CondVar.h"
#include "vcl/Mutex.h"

namespace thread_safety_cases {

class Counter {
 public:
  void Add(int n) EXCLUDES(mu_) {
    vcl::MutexLock lock(mu_);
    AddLocked(n);
    changed_.NotifyAll();
  }

  int Get() const EXCLUDES(mu_) {
    vcl::MutexLock lock(mu_);
    return count_;
  }

  // Waits for a count of at least `n`, giving the lock up while it waits.
  bool WaitFor(int n) EXCLUDES(mu_) {
    vcl::MutexLock lock(mu_);
    return changed_.WaitFor(lock, std::chrono::milliseconds(10),
                            [&]() REQUIRES(mu_) { return count_ >= n; });
  }

  // The same without a condition: the caller loops.
  bool WaitUntil(int n, std::chrono::steady_clock::time_point deadline) EXCLUDES(mu_) {
    vcl::MutexLock lock(mu_);
    while (count_ < n) {
      if (!changed_.WaitUntil(lock, deadline)) return false;
    }
    return true;
  }

  // Lets the lock go for a call that must not hold it, then takes it back.
  void Report() EXCLUDES(mu_) {
    vcl::MutexLock lock(mu_);
    const int seen = count_;
    lock.Unlock();
    Publish(seen);
    lock.Lock();
    *last_published_ = seen;
  }

  bool TryReset() EXCLUDES(mu_) {
    if (!mu_.TryLock()) return false;
    count_ = 0;
    mu_.Unlock();
    return true;
  }

  void Faults() EXCLUDES(mu_) {
#if defined(FAULT_UNGUARDED_WRITE)
    count_ = 1;
#endif
#if defined(FAULT_UNGUARDED_READ)
    Publish(count_);
#endif
#if defined(FAULT_POINTEE_UNGUARDED)
    *last_published_ = 1;
#endif
#if defined(FAULT_REQUIREMENT_UNMET)
    AddLocked(1);
#endif
#if defined(FAULT_WRITE_AFTER_UNLOCK)
    vcl::MutexLock lock(mu_);
    lock.Unlock();
    count_ = 1;
#endif
#if defined(FAULT_LOCK_KEPT)
    mu_.Lock();
    count_ = 1;
#endif
#if defined(FAULT_LOCKED_TWICE)
    vcl::MutexLock lock(mu_);
    vcl::MutexLock again(mu_);
#endif
#if defined(FAULT_EXCLUDED_HELD)
    vcl::MutexLock lock(mu_);
    Add(1);
#endif
#if defined(FAULT_CONDITION_UNANNOTATED)
    vcl::MutexLock lock(mu_);
    changed_.Wait(lock, [this] { return count_ > 0; });
#endif
  }

 private:
  void AddLocked(int n) REQUIRES(mu_) { count_ += n; }
  static void Publish(int) {}

  mutable vcl::Mutex mu_;
  vcl::CondVar changed_;
  int count_ GUARDED_BY(mu_) = 0;
  int published_ = 0;
  int* last_published_ PT_GUARDED_BY(mu_) = &published_;
};

vcl::RecursiveMutex g_bridge_mu;
int g_bridge_count GUARDED_BY(g_bridge_mu) = 0;

void Bridge() {
  vcl::RecursiveMutexLock lock(g_bridge_mu);
  ++g_bridge_count;
}

void BridgeFaults() {
#if defined(FAULT_RECURSIVE_UNGUARDED)
  ++g_bridge_count;
#endif
}

}  // namespace thread_safety_cases
