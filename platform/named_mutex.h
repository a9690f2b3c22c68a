// Named mutexes shared by processes.
//
// A mutex named NAME lives in a small shared-memory segment of its own,
// "gw-mutex.NAME" in the folder of platform/shared_memory.h (GW_SHM_ROOT),
// with the same naming rules, the same lifetime (it lasts while any process
// has it open) and the same trust rule (ours or root's, writable by nobody
// else, otherwise ERROR_ACCESS_DENIED). It does not share a name space with
// the blocks: a block and a mutex may carry the same name.
//
// Like a Win32 mutex it is owned by a thread and recursive: the owner may
// wait on it again and must release it as often. When its owner thread ends
// without releasing it (its process killed, say), the next wait gets it
// with WAIT_ABANDONED: the caller then owns it, and what it guards may be
// half written.
//
// Time-outs are measured on the message clock (platform/message_window.h),
// which tests replace; the wait itself sleeps at most a tenth of a second
// at a time to look at that clock.
//
// Failing calls set the thread's last error (platform/last_error.h).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

namespace shm {
class MappedSegment;
}  // namespace shm

// Wait results.
enum : uint32_t {
  WAIT_OBJECT_0 = 0x00000000,
  WAIT_ABANDONED = 0x00000080,
  WAIT_TIMEOUT = 0x00000102,
  WAIT_FAILED = 0xFFFFFFFF,
};

// A time-out that never expires (INFINITE).
inline constexpr uint32_t kMutexWaitForever = 0xFFFFFFFF;

// One open mutex. Any thread may use it.
class NamedMutex {
 public:
  // CreateMutex without initial ownership: opens the mutex `name`, making it
  // first when it does not exist; after success the last error is
  // ERROR_ALREADY_EXISTS when it existed, ERROR_SUCCESS when it was made.
  // nullptr with the failures of SharedMemory::Create; a segment of that
  // name that holds no mutex gives ERROR_INCORRECT_SIZE or
  // ERROR_INVALID_DATA.
  static std::unique_ptr<NamedMutex> Create(const std::string& name);

  // OpenMutex: the existing mutex `name`; ERROR_FILE_NOT_FOUND when there
  // is none, else as Create.
  static std::unique_ptr<NamedMutex> Open(const std::string& name);

  // Closing does not release a mutex the calling thread owns on Win32; here
  // it does (every level), since the owner's record of it would otherwise
  // point into memory no longer mapped. Ownership held by other threads of
  // the process must end before the object does.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // WaitForSingleObject: waits at most `timeout_ms` (0: only tries;
  // kMutexWaitForever) to own the mutex. WAIT_OBJECT_0 or WAIT_ABANDONED:
  // the calling thread owns it (once more). WAIT_TIMEOUT: another thread
  // owned it all the time. WAIT_FAILED with the last error:
  // ERROR_NOT_ENOUGH_MEMORY when the recursion count is exhausted,
  // ERROR_INVALID_HANDLE when the mutex can no longer be used.
  uint32_t Wait(uint32_t timeout_ms);

  // ReleaseMutex: gives up one level of ownership. False with
  // ERROR_NOT_OWNER when the calling thread does not own it.
  bool Release();

 private:
  explicit NamedMutex(std::unique_ptr<shm::MappedSegment> segment);
  uint32_t Acquired(int rc);

  const std::unique_ptr<shm::MappedSegment> segment_;
  // The thread that owns the mutex through this object and how often; both
  // written only by that thread while it owns the mutex.
  std::atomic<pid_t> owner_{0};
  uint32_t depth_ = 0;
};

}  // namespace plat
