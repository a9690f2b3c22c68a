// Named segments of shared memory as files of one folder; used only by the
// shared memory, named mutex and remote window code.
//
// The folder is named by GW_SHM_ROOT (default /dev/shm), read at every call;
// it must exist and take O_TMPFILE (tmpfs does). Object NAME of kind KIND
// is the file "gw-KIND.NAME" there.
//
// A segment lives as long as some process holds it, as a Win32 mapping does:
// every holder keeps a shared flock on its descriptor, the last one to let
// go removes the name, and a file that nobody holds any more (its holders
// were all killed) counts as gone and is removed by the next caller that
// meets it. A new segment is made as an unnamed file, sized, filled in and
// locked before it gets its name, so nobody ever sees one half made.
//
// A segment is trusted only when it is a regular file owned by our own
// effective uid or by root and writable by nobody else (no group or other
// write bit); anything else, a symbolic link included, is refused with
// ERROR_ACCESS_DENIED. New segments are made with mode 0600.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace plat::shm {

// The folder holding the segments and window sockets.
std::string SegmentRoot();

// The path of object `name` of `kind`, or "" with ERROR_INVALID_NAME for a
// name that is empty, holds "/", "\", "..", a NUL, or makes a file name
// longer than the system allows.
std::string ObjectPath(const char* kind, const std::string& name);

// Fills in a new segment before it gets its name; false (with the last
// error set) drops it.
using SegmentInit = std::function<bool(void* data, size_t size)>;

// A segment mapped read-write into this process and held by it.
class MappedSegment {
 public:
  // Opens the segment at `path`. With `create_size` above 0 it is made with
  // exactly that size (and `init`) when missing, and an existing one must
  // have exactly that size; after success the last error tells which
  // happened, as CreateFileMapping's does: ERROR_ALREADY_EXISTS when it
  // existed, ERROR_SUCCESS when it was made. With 0 only an existing
  // segment is taken, whatever its size (not 0).
  // nullptr with the last error: ERROR_FILE_NOT_FOUND (nothing to open),
  // ERROR_PATH_NOT_FOUND (the folder is missing), ERROR_ACCESS_DENIED (not
  // trusted, see above, or not ours to open), ERROR_INCORRECT_SIZE,
  // ERROR_NOT_ENOUGH_MEMORY / ERROR_WRITE_FAULT (no room for a new one),
  // ERROR_SHARING_VIOLATION (others kept replacing it meanwhile), other
  // system errors as Win32ErrorFromErrno maps them, or what `init` set.
  static std::unique_ptr<MappedSegment> Get(const std::string& path, size_t create_size,
                                            const SegmentInit& init);

  // Unmaps; the last holder removes the name.
  ~MappedSegment();
  MappedSegment(const MappedSegment&) = delete;
  MappedSegment& operator=(const MappedSegment&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  MappedSegment(std::string path, UniqueFd fd, dev_t device, ino_t inode, void* data, size_t size);

  const std::string path_;
  const UniqueFd fd_;
  const dev_t device_;
  const ino_t inode_;
  void* const data_;
  const size_t size_;
};

}  // namespace plat::shm
