// The lock of state that several threads share, with what it guards written
// beside the data (vcl/ThreadAnnotations.h) so that clang checks every use.
// The standard library's mutex and lock carry no annotations, so the code
// takes these instead:
//
//   vcl::Mutex mu_;
//   int count_ GUARDED_BY(mu_) = 0;
//   ...
//   vcl::MutexLock lock(mu_);
//   ++count_;
//
// A thread that waits for guarded state to change waits on a vcl::CondVar
// (vcl/CondVar.h) with its MutexLock.
#pragma once

#include <mutex>

#include "vcl/ThreadAnnotations.h"

namespace vcl {

// A plain (not recursive) mutex. Prefer MutexLock to Lock/Unlock.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  // Takes the mutex when nobody holds it; true when it did.
  bool TryLock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mu_;
};

// Holds a Mutex from its construction to its destruction. Unlock lets it go
// early (a call made without the lock) and Lock takes it again; the
// destructor unlocks only what is held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.mu_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

 private:
  friend class CondVar;
  std::unique_lock<std::mutex> lock_;
};

// A mutex that the thread holding it may take again (each Lock matched by
// an Unlock), for a lock held across calls back into the code that took it.
// The analysis does not count: take it once per function.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }

 private:
  std::recursive_mutex mu_;
};

// Holds a RecursiveMutex from its construction to its destruction.
class SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
  ~RecursiveMutexLock() RELEASE() { mu_.Unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& mu_;
};

}  // namespace vcl
