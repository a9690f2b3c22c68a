#include "platform/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/environment.h"
#include "platform/last_error.h"

namespace plat {

namespace {

// A file stands at a path as long as removing it and making it anew could
// race; this bounds the retries.
constexpr int kCreateAttempts = 8;

UniqueFd FailFd(int err) {
  errno = err;
  SetLastErrorFromErrno(err);
  return UniqueFd();
}

// Creates `path` (O_EXCL: nothing may stand there) and gives it exactly
// `mode`; a file it cannot give the mode is removed again.
UniqueFd CreateExactly(const std::string& path, int flags, uint32_t mode) {
  UniqueFd fd(open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd.valid()) return UniqueFd();
  if (fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    fd.Reset();
    unlink(path.c_str());
    errno = err;
    return UniqueFd();
  }
  return fd;
}

// Opens `path` with `flags`, creating it with exactly `mode` when missing.
// *created tells which happened.
UniqueFd OpenCreating(const std::string& path, int flags, uint32_t mode, bool* created) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    UniqueFd fd = CreateExactly(path, flags, mode);
    if (fd.valid()) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return FailFd(errno);
    fd.Reset(open(path.c_str(), flags | O_CLOEXEC));
    if (fd.valid()) {
      *created = false;
      return fd;
    }
    // Removed since it was seen, or a link to nothing: try again.
    if (errno != ENOENT) return FailFd(errno);
  }
  return FailFd(ENOENT);
}

// Clears the bits of the open file's mode beyond `mode`.
bool NarrowMode(const UniqueFd& fd, uint32_t mode) {
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return false;
  const mode_t current = st.st_mode & 07777;
  if ((current & ~static_cast<mode_t>(mode)) == 0) return true;
  return fchmod(fd.get(), current & static_cast<mode_t>(mode)) == 0;
}

// Takes the lock OpenLockedFile takes, without waiting.
bool LockExclusive(const UniqueFd& fd) {
  int rc;
  while ((rc = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc == 0) return true;
  if (errno != EWOULDBLOCK) return FailWithErrno(errno);
  SetLastError(ERROR_SHARING_VIOLATION);
  return false;
}

bool WriteInPlace(const std::string& path, std::string_view content, uint32_t mode, bool locked) {
  bool created = false;
  // Truncated only once the lock is held, so a holder's file stays whole.
  UniqueFd fd = OpenCreating(path, O_WRONLY | (locked ? 0 : O_TRUNC), mode, &created);
  if (!fd.valid()) return false;
  if (locked && !LockExclusive(fd)) return false;
  if (!created && !NarrowMode(fd, mode)) return FailWithErrno(errno);
  if (locked && ftruncate(fd.get(), 0) != 0) return FailWithErrno(errno);
  return WriteAll(fd, content);
}

// The temporary file beside `path`, then a rename over it.
bool WriteAtomically(const std::string& path, std::string_view content, uint32_t mode) {
  std::string temp = path + ".tmp-XXXXXX";
  UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return FailWithErrno(errno);
  bool ok = fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && WriteAll(fd, content) &&
            fsync(fd.get()) == 0;
  if (ok && close(fd.Release()) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (ok) return true;
  const int err = errno;
  fd.Reset();
  unlink(temp.c_str());
  errno = err;
  return FailWithErrno(err);
}

}  // namespace

UniqueFd CreateNewFile(const std::string& path, uint32_t mode) {
  UniqueFd fd = CreateExactly(path, O_RDWR, mode);
  if (!fd.valid()) {
    const int err = errno;
    if (err == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
      errno = err;
      return UniqueFd();
    }
    return FailFd(err);
  }
  return fd;
}

UniqueFd OpenOrCreateFile(const std::string& path, uint32_t mode) {
  bool created = false;
  return OpenCreating(path, O_RDWR, mode, &created);
}

UniqueFd OpenAppendFile(const std::string& path, uint32_t mode, bool write_through) {
  bool created = false;
  return OpenCreating(path, O_WRONLY | O_APPEND | (write_through ? O_DSYNC : 0), mode, &created);
}

UniqueFd OpenLockedFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  if (!fd.valid()) return FailFd(errno);
  if (LockExclusive(fd)) return fd;
  return UniqueFd();  // closing keeps errno and the last error
}

bool WriteFile(const std::string& path, std::string_view content, uint32_t mode, FileWrite how) {
  return how == FileWrite::kAtomic ? WriteAtomically(path, content, mode)
                                   : WriteInPlace(path, content, mode, how == FileWrite::kInPlaceLocked);
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  return FailWithErrno(errno);
}

bool RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  return FailWithErrno(errno);
}

UniqueFd CreateUnnamedFile(const std::string& folder) {
  constexpr mode_t kMode = 0600;
  UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kMode));
  if (!fd.valid()) {
    if (errno != EOPNOTSUPP && errno != EISDIR) return FailFd(errno);
    // No unnamed files here: a named one, gone from the folder at once.
    std::string path = folder + "/.unnamed-XXXXXX";
    fd.Reset(mkostemp(path.data(), O_CLOEXEC));
    if (!fd.valid()) return FailFd(errno);
    if (unlink(path.c_str()) != 0) return FailFd(errno);
  }
  if (fchmod(fd.get(), kMode) != 0) return FailFd(errno);  // whatever the umask
  return fd;
}

std::string TemporaryFolder() { return AbsolutePath(EnvOr("TMPDIR", "/tmp")); }

bool WriteAllAt(const UniqueFd& fd, uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = pwrite(fd.get(), data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWithErrno(errno);
    data.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool ReadAllAt(const UniqueFd& fd, uint64_t offset, size_t size, char* out) {
  while (size > 0) {
    const ssize_t n = pread(fd.get(), out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWithErrno(errno);
    if (n == 0) return FailWith(ERROR_HANDLE_EOF);
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WriteAll(const UniqueFd& fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWithErrno(errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadAll(const UniqueFd& fd, std::string* content) {
  content->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWithErrno(errno);
    if (n == 0) return true;
    content->append(buffer, static_cast<size_t>(n));
  }
}

bool ReadFile(const std::string& path, std::string* content) {
  // Without waiting: a fifo's open would block until a writer comes.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return FailWithErrno(errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return FailWithErrno(errno);
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return ReadAll(fd, content);
}

}  // namespace plat
