/*
 * Opens a folder or an entry in it and passes the descriptor to CheckOpened, which judges the
 * opened file itself through fstat, so a later rename cannot swap what was checked. Failures end
 * in Refuse, which leaves the text, errno and an empty descriptor. OwnedSafely holds the one
 * ownership rule, shared with the check on programs.
 */
#include "platform/internal/service_trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::scm {

namespace {

UniqueFd Refuse(std::string* problem, const std::string& text, int err) {
  *problem = text;
  errno = err;
  return UniqueFd();
}

UniqueFd CheckOpened(UniqueFd fd, const std::string& path, std::string* problem) {
  if (!fd.valid()) {
    // Saved first, because building the message may change errno.
    int err = errno;
    if (err == ELOOP) return Refuse(problem, path + ": a symbolic link", err);
    return Refuse(problem, path + ": " + std::strerror(err), err);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return Refuse(problem, path + ": " + std::strerror(errno), errno);
  // OwnedSafely has already written the message, so Refuse assigns it to itself and only adds
  // EACCES.
  if (!OwnedSafely(st, path, problem)) return Refuse(problem, *problem, EACCES);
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
  // Mode 0755 passes; 0775 fails on the group bit, and 1777 fails despite its sticky bit.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *problem = path + ": writable by group or others";
    return false;
  }
  return true;
}

UniqueFd OpenTrustedFolder(const std::string& path, std::string* problem) {
  return CheckOpened(UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path,
                     problem);
}

UniqueFd OpenTrustedAt(const UniqueFd& dir, const char* name, int flags, const std::string& path,
                       std::string* problem) {
  return CheckOpened(UniqueFd(openat(dir.get(), name, flags | O_NOFOLLOW | O_CLOEXEC)), path,
                     problem);
}

bool ProgramSafeToRun(const std::string& path, std::string* problem) {
  if (geteuid() != 0) return true;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *problem = path + ": " + std::strerror(errno);
    return false;
  }
  return OwnedSafely(st, path, problem);
}

}  // namespace plat::scm
