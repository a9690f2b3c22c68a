#include "platform/internal/shm_segment.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/environment.h"
#include "platform/last_error.h"

namespace plat::shm {

namespace {

constexpr mode_t kSegmentMode = 0600;

// Rounds of "open, find it gone, try again" before giving up; each needs
// another process to remove or replace the name just then.
constexpr int kAttempts = 32;

bool NameAllowed(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
         name.find("..") == std::string::npos;
}

// A regular file of ours or root's that nobody else may write.
bool Trusted(int fd, struct stat* st) {
  if (fstat(fd, st) != 0) return FailWithErrno(errno);
  if (!S_ISREG(st->st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (st->st_uid != 0 && st->st_uid != geteuid()) return FailWith(ERROR_ACCESS_DENIED);
  if ((st->st_mode & (S_IWGRP | S_IWOTH)) != 0) return FailWith(ERROR_ACCESS_DENIED);
  return true;
}

// Whether `path` still names the file (device, inode).
bool StillNamed(const std::string& path, dev_t device, ino_t inode) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

bool LockShared(int fd) {
  while (flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) return FailWithErrno(errno);
  }
  return true;
}

void* MapWhole(int fd, size_t size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    FailWithErrno(errno);
    return nullptr;
  }
  return data;
}

enum class Outcome { kDone, kAbsent, kRetry, kFailed };

// Opens the segment at `path` that some process holds and takes our shared
// lock on it. kAbsent when there is none; kRetry when it went away meanwhile.
Outcome OpenHeld(const std::string& path, UniqueFd* out, struct stat* st) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return Outcome::kAbsent;
    // ELOOP: a symbolic link stands there.
    FailWithErrno(errno == ELOOP ? EACCES : errno);
    return Outcome::kFailed;
  }
  if (!Trusted(fd.get(), st)) return Outcome::kFailed;
  if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds it: its holders have all ended without removing it.
    if (StillNamed(path, st->st_dev, st->st_ino) && unlink(path.c_str()) != 0 && errno != ENOENT) {
      FailWithErrno(errno);
      return Outcome::kFailed;
    }
    return Outcome::kRetry;
  }
  if (!LockShared(fd.get())) return Outcome::kFailed;
  // Its last holder may have removed it between our open and our lock.
  if (!StillNamed(path, st->st_dev, st->st_ino)) return Outcome::kRetry;
  *out = std::move(fd);
  return Outcome::kDone;
}

// Makes a new segment and gives it the name `path`; kRetry when another
// process gave the name to its own first.
Outcome CreateHeld(const std::string& path, size_t size, const SegmentInit& init, UniqueFd* out,
                   struct stat* st, void** data) {
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kSegmentMode));
  if (!fd.valid()) {
    FailWithErrno(errno == ENOENT ? ENOTDIR : errno);
    return Outcome::kFailed;
  }
  // Reserved now, so that a full folder fails here rather than as SIGBUS on
  // a later write.
  const int reserve = posix_fallocate(fd.get(), 0, static_cast<off_t>(size));
  if (fchmod(fd.get(), kSegmentMode) != 0 || reserve != 0 || fstat(fd.get(), st) != 0) {
    FailWithErrno(reserve != 0 ? (reserve == ENOSPC ? ENOMEM : reserve) : errno);
    return Outcome::kFailed;
  }
  void* mapped = MapWhole(fd.get(), size);
  if (!mapped) return Outcome::kFailed;
  if ((init && !init(mapped, size)) || !LockShared(fd.get())) {
    munmap(mapped, size);
    return Outcome::kFailed;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int err = errno;
    munmap(mapped, size);
    if (err == EEXIST) return Outcome::kRetry;
    FailWithErrno(err);
    return Outcome::kFailed;
  }
  *out = std::move(fd);
  *data = mapped;
  return Outcome::kDone;
}

}  // namespace

std::string SegmentRoot() { return SettingValue(kSharedMemoryRootSetting); }

std::string ObjectPath(const char* kind, const std::string& name) {
  const std::string file = std::string("gw-") + kind + "." + name;
  if (!NameAllowed(name) || file.size() > NAME_MAX) {
    SetLastError(ERROR_INVALID_NAME);
    return "";
  }
  return SegmentRoot() + "/" + file;
}

std::unique_ptr<MappedSegment> MappedSegment::Get(const std::string& path, size_t create_size,
                                                  const SegmentInit& init) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    UniqueFd fd;
    struct stat st;
    Outcome outcome = OpenHeld(path, &fd, &st);
    if (outcome == Outcome::kFailed) return nullptr;
    if (outcome == Outcome::kRetry) continue;
    if (outcome == Outcome::kDone) {
      const size_t size = static_cast<size_t>(st.st_size);
      if (size == 0 || (create_size != 0 && size != create_size)) {
        FailWith(ERROR_INCORRECT_SIZE);
        return nullptr;
      }
      void* data = MapWhole(fd.get(), size);
      if (!data) return nullptr;
      SetLastError(create_size != 0 ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      return std::unique_ptr<MappedSegment>(
          new MappedSegment(path, std::move(fd), st.st_dev, st.st_ino, data, size));
    }
    if (create_size == 0) {
      FailWith(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    void* data = nullptr;
    outcome = CreateHeld(path, create_size, init, &fd, &st, &data);
    if (outcome == Outcome::kFailed) return nullptr;
    if (outcome == Outcome::kDone) {
      SetLastError(ERROR_SUCCESS);
      return std::unique_ptr<MappedSegment>(
          new MappedSegment(path, std::move(fd), st.st_dev, st.st_ino, data, create_size));
    }
  }
  FailWith(ERROR_SHARING_VIOLATION);
  return nullptr;
}

MappedSegment::MappedSegment(std::string path, UniqueFd fd, dev_t device, ino_t inode, void* data,
                             size_t size)
    : path_(std::move(path)), fd_(std::move(fd)), device_(device), inode_(inode), data_(data), size_(size) {}

MappedSegment::~MappedSegment() {
  munmap(data_, size_);
  // Only the last holder gets the exclusive lock.
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0 && StillNamed(path_, device_, inode_)) {
    unlink(path_.c_str());
  }
}

}  // namespace plat::shm
