// Named blocks of shared memory (file mappings in the paging file).
//
// A block named NAME is a POSIX shared-memory file "gw-shm.NAME" in the
// folder named by the environment variable GW_SHM_ROOT (default /dev/shm),
// exactly as long as asked for. The name is taken as it is (case counts);
// one that is empty, holds "/", "\", "..", a NUL, or is too long for a file
// name is refused with ERROR_INVALID_NAME.
//
// A block lives as long as any process has it open, as a Win32 mapping
// does: the last SharedMemory to go, in whatever process, removes it, and
// one left behind by processes that were all killed counts as gone. Opening
// never returns a block that is only half made.
//
// Only a block that the caller may trust is opened: a regular file owned by
// the caller's own user or by root that nobody else may write (neither
// group nor others have write permission). Anything else at the name,
// including a symbolic link, is refused with ERROR_ACCESS_DENIED, and so is
// a block the caller may not open read-write. New blocks get mode 0600.
//
// The contents are shared bytes: callers that write from several processes
// agree on their own locking (platform/named_mutex.h).
//
// Failing calls set the thread's last error (platform/last_error.h) and
// return nullptr. Besides the codes above: ERROR_PATH_NOT_FOUND when the
// folder is missing; ERROR_SHARING_VIOLATION when other processes kept
// replacing the block while it was being opened; other system errors as
// Win32ErrorFromErrno maps them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace plat {

namespace shm {
class MappedSegment;
}  // namespace shm

// One open block, mapped read-write. Any thread may use it; destroying it
// unmaps the view and closes the block.
class SharedMemory {
 public:
  // CreateFileMapping and MapViewOfFile: opens the block `name`, making it
  // first (zero-filled, `size` bytes) when it does not exist. After success
  // the last error tells which: ERROR_ALREADY_EXISTS when it existed,
  // ERROR_SUCCESS when it was made. An existing block must be exactly `size`
  // bytes long, else ERROR_INCORRECT_SIZE. ERROR_INVALID_PARAMETER for a
  // size of 0; ERROR_NOT_ENOUGH_MEMORY or ERROR_WRITE_FAULT when the folder
  // has no room for it.
  static std::unique_ptr<SharedMemory> Create(const std::string& name, size_t size);

  // OpenFileMapping and MapViewOfFile: opens the existing block `name` and
  // maps all of it, however long it is (size() tells).
  // ERROR_FILE_NOT_FOUND when it does not exist.
  static std::unique_ptr<SharedMemory> Open(const std::string& name);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // The mapped bytes, size() of them.
  void* data() const;
  size_t size() const;

 private:
  explicit SharedMemory(std::unique_ptr<shm::MappedSegment> segment);

  const std::unique_ptr<shm::MappedSegment> segment_;
};

}  // namespace plat
