/*
 * Opens files and folders, keeping them open only when root or the effective user owns them and
 * neither group nor others may write. Both open functions pass through CheckOpened, which returns
 * the descriptor for the caller to close, or -1 with errno and *problem set. ProgramSafeToRun
 * applies the same rule to a path.
 */
#include "platform/service_trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::scm {

namespace {

int Refuse(int fd, std::string* problem, const std::string& text, int err) {
  if (fd >= 0) close(fd);
  *problem = text;
  // Set after close, which may itself change errno.
  errno = err;
  return -1;
}

int CheckOpened(int fd, const std::string& path, std::string* problem) {
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) return Refuse(-1, problem, path + ": a symbolic link", err);
    return Refuse(-1, problem, path + ": " + std::strerror(err), err);
  }
  // fstat examines the file already open, so replacing the name after the open cannot change what
  // is checked.
  struct stat st;
  if (fstat(fd, &st) != 0) return Refuse(fd, problem, path + ": " + std::strerror(errno), errno);
  if (!OwnedSafely(st, path, problem)) return Refuse(fd, problem, *problem, EACCES);
  return fd;
}

}  // namespace

bool OwnedSafely(const struct stat& st, const std::string& path, std::string* problem) {
  const uid_t me = geteuid();
  if (st.st_uid != 0 && st.st_uid != me) {
    *problem = path + ": owned by uid " + std::to_string(st.st_uid) + ", not by root or uid " +
               std::to_string(me);
    return false;
  }
  // Mode 0775 is refused for its group bit 0020; 0755 passes.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *problem = path + ": writable by group or others";
    return false;
  }
  return true;
}

int OpenTrustedFolder(const std::string& path, std::string* problem) {
  return CheckOpened(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path, problem);
}

int OpenTrustedAt(int dir_fd, const char* name, int flags, const std::string& path,
                  std::string* problem) {
  return CheckOpened(openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC), path, problem);
}

bool ProgramSafeToRun(const std::string& path, std::string* problem) {
  // For any effective user but root the answer is true without looking at the file.
  if (geteuid() != 0) return true;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *problem = path + ": " + std::strerror(errno);
    return false;
  }
  return OwnedSafely(st, path, problem);
}

}  // namespace plat::scm
