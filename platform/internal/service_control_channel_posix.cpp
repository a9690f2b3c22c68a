/*
 * Sets up both ends of a service's control socket and moves whole buffers across it. Listening and
 * connecting build the address the same way, so they meet at the same file even when the folder
 * path is too long for a socket address. Failures come back as an empty descriptor or false, with
 * the reason in errno. ConnectControlSocket sets time-outs itself; an accepted connection needs
 * SetSocketTimeouts from its owner.
 */
#include "platform/internal/service_control_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::scm {

namespace {

constexpr char kSocketName[] = "control";

// The socket's address. A folder path too long for sun_path is reached
// through a descriptor of the folder (/proc/self/fd/N/control).
class SocketAddress {
 public:
  explicit SocketAddress(const std::string& folder) {
    std::memset(&addr_, 0, sizeof addr_);
    addr_.sun_family = AF_UNIX;
    std::string path = folder + "/" + kSocketName;
    // The terminating zero must fit as well, so a path exactly as long as sun_path already takes
    // the detour through the descriptor.
    if (path.size() >= sizeof addr_.sun_path) {
      folder_fd_.Reset(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder_fd_.valid()) return;
      path = "/proc/self/fd/" + std::to_string(folder_fd_.get()) + "/" + kSocketName;
    }
    std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
    ok_ = true;
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool ok() const { return ok_; }
  const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t length() const { return sizeof addr_; }
  const char* path() const { return addr_.sun_path; }

 private:
  sockaddr_un addr_;
  // Kept open as long as the address, because the /proc path works only while this descriptor
  // exists.
  UniqueFd folder_fd_;
  bool ok_ = false;
};

}  // namespace

std::string ControlSocketPath(const std::string& folder) { return folder + "/" + kSocketName; }

UniqueFd ListenControlSocket(const std::string& folder) {
  SocketAddress address(folder);
  if (!address.ok()) return UniqueFd();
  // A socket file left by an earlier run would make bind fail with EADDRINUSE.
  unlink(address.path());
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return fd;
  if (bind(fd.get(), address.addr(), address.length()) != 0) return UniqueFd();
  // Nobody can connect before listen(), so the mode is right before the first peer.
  if (chmod(address.path(), 0600) != 0 || listen(fd.get(), 16) != 0) {
    // unlink may change errno, and the caller needs the first error.
    int err = errno;
    unlink(address.path());
    errno = err;
    return UniqueFd();
  }
  return fd;
}

void RemoveControlSocket(const std::string& folder) {
  SocketAddress address(folder);
  if (address.ok()) unlink(address.path());
}

void SetSocketTimeouts(int fd, int timeout_ms) {
  timeval tv;
  // 1500 ms becomes 1 s and 500000 µs.
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

UniqueFd ConnectControlSocket(const std::string& folder, int timeout_ms) {
  SocketAddress address(folder);
  if (!address.ok()) return UniqueFd();
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  SetSocketTimeouts(fd.get(), timeout_ms);
  if (connect(fd.get(), address.addr(), address.length()) != 0) return UniqueFd();
  return fd;
}

bool PeerAllowed(int fd) {
  ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

bool SendExactly(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
    // process.
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveExactly(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // recv reports end of stream as 0 without setting errno, so a reason is supplied here.
    if (n == 0) errno = ECONNRESET;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace plat::scm
