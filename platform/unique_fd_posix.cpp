#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace plat {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) {
    const int saved = errno;
    // Linux frees the descriptor even when close reports an error, so it is
    // never closed twice.
    close(fd_);
    errno = saved;
  }
  fd_ = fd < 0 ? -1 : fd;
}

}  // namespace plat
