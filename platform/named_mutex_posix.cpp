/*
 * Puts a robust, recursive pthread mutex into a shared-memory segment and gives it Win32 wait and
 * release semantics. Create and Open both fetch the segment through GetMutexSegment, which checks
 * its size and magic before an object is built on it. Wait locks in short slices and hands the
 * lock's return code to Acquired, which turns it into a wait result and updates owner_ and depth_.
 * Release undoes one level of that record, and the destructor uses it to drop what the calling
 * thread still holds.
 */
#include "platform/named_mutex.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/internal/shm_segment.h"
#include "platform/last_error.h"
#include "platform/message_window.h"

namespace plat {

namespace {

constexpr const char* kMutexKind = "mutex";
constexpr uint32_t kMutexMagic = 0x786d7767;  // "gwmx"

// The longest real-time sleep between two looks at the message clock.
constexpr uint64_t kWaitSliceMs = 100;

// The layout every process maps; a segment of any other size is refused.
struct MutexBlock {
  uint32_t magic;
  uint32_t reserved;
  pthread_mutex_t mutex;
};

bool InitMutex(void* data, size_t) {
  auto* block = static_cast<MutexBlock*>(data);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // Robust, so that a dead owner's lock reaches the next locker as EOWNERDEAD instead of blocking
  // it forever.
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  const int rc = pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) return FailWithErrno(rc);
  // Set only after the mutex is initialised, so a failed init leaves no valid magic behind.
  block->magic = kMutexMagic;
  return true;
}

// After success the last error tells whether it existed, as for the
// segment.
std::unique_ptr<shm::MappedSegment> GetMutexSegment(const std::string& name, bool create) {
  const std::string path = shm::ObjectPath(kMutexKind, name);
  if (path.empty()) return nullptr;
  std::unique_ptr<shm::MappedSegment> segment =
      shm::MappedSegment::Get(path, create ? sizeof(MutexBlock) : 0, InitMutex);
  if (!segment) return nullptr;
  // Checked before the magic is read, which keeps that read inside the mapping.
  if (segment->size() != sizeof(MutexBlock)) {
    SetLastError(ERROR_INCORRECT_SIZE);
    return nullptr;
  }
  if (static_cast<MutexBlock*>(segment->data())->magic != kMutexMagic) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return segment;
}

pthread_mutex_t* MutexOf(const shm::MappedSegment& segment) {
  return &static_cast<MutexBlock*>(segment.data())->mutex;
}

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

timespec MonotonicAfter(uint64_t ms) {
  timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += static_cast<time_t>(ms / 1000);
  at.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Carries into seconds, as tv_nsec must stay below one billion: 5.95 s plus 100 ms becomes 6 s
  // and 50000000 ns.
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name) {
  std::unique_ptr<shm::MappedSegment> segment = GetMutexSegment(name, true);
  if (!segment) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(segment)));
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
  std::unique_ptr<shm::MappedSegment> segment = GetMutexSegment(name, false);
  if (!segment) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(segment)));
}

NamedMutex::NamedMutex(std::unique_ptr<shm::MappedSegment> segment) : segment_(std::move(segment)) {}

NamedMutex::~NamedMutex() {
  // depth_ may be read only by the owning thread, so any other thread leaves here.
  if (owner_.load() != ThisThread()) return;
  while (depth_ > 0 && Release()) {
  }
}

uint32_t NamedMutex::Wait(uint32_t timeout_ms) {
  pthread_mutex_t* mutex = MutexOf(*segment_);
  Clock& clock = MessageClock();
  const uint64_t deadline = timeout_ms == kMutexWaitForever ? kNoDeadline : clock.NowMs() + timeout_ms;
  for (;;) {
    int rc = pthread_mutex_trylock(mutex);
    if (rc == EBUSY) {
      const uint64_t now = clock.NowMs();
      // Comes after the trylock, so a time-out of 0 still makes one attempt.
      if (now >= deadline) return WAIT_TIMEOUT;
      const timespec slice_end = MonotonicAfter(std::min(deadline - now, kWaitSliceMs));
      rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &slice_end);
      // Only the slice ran out; the message clock decides whether the wait is over.
      if (rc == ETIMEDOUT) continue;
    }
    return Acquired(rc);
  }
}

// The wait result for what locking returned.
uint32_t NamedMutex::Acquired(int rc) {
  uint32_t result = WAIT_OBJECT_0;
  if (rc == EOWNERDEAD) {
    // The lock is ours; mark the mutex usable again so later waits succeed.
    pthread_mutex_consistent(MutexOf(*segment_));
    result = WAIT_ABANDONED;
  } else if (rc == EAGAIN) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  } else if (rc != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const pid_t self = ThisThread();
  // A count left by an earlier owner that ended without releasing must not carry over.
  if (owner_.load() != self) depth_ = 0;
  owner_.store(self);
  ++depth_;
  return result;
}

bool NamedMutex::Release() {
  const pid_t self = ThisThread();
  const bool counted = owner_.load() == self && depth_ > 0;
  // Cleared while the lock is still held; after the unlock, a new owner may already have stored
  // its own id.
  if (counted && --depth_ == 0) owner_.store(0);
  const int rc = pthread_mutex_unlock(MutexOf(*segment_));
  if (rc == 0) return true;
  // The unlock failed, so the level is put back, and the owner too if it was the last.
  if (counted && depth_++ == 0) owner_.store(self);
  return FailWith(rc == EPERM ? ERROR_NOT_OWNER : ERROR_INVALID_HANDLE);
}

}  // namespace plat
