#include "platform/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/last_error.h"
#include "platform/pipe_names.h"
#include "platform/pipe_peer_check.h"
#include "platform/pipe_verdict.h"

namespace plat {

namespace {

using pipe::AdminGroupId;
using pipe::PeerAdmitted;
using pipe::PipeRoot;
using pipe::ReceiveVerdict;
using pipe::SendVerdict;

constexpr mode_t kSocketMode = 0660;
constexpr mode_t kRootMode = 0755;
constexpr int kBusyRetryMs = 10;

// Closes a descriptor on every way out of a scope.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool FillAddress(const std::string& socket_path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, socket_path.c_str(), socket_path.size() + 1);
  return true;
}

// Creates `path` and missing parents with mode 0755.
bool MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), kRootMode) == 0) {
      chmod(part.c_str(), kRootMode);  // not narrowed by the umask
    } else if (errno != EEXIST) {
      return FailWithErrno(errno);
    }
  }
  return true;
}

enum class Probe { kListening, kBusy, kNobody, kError };

// Connects without blocking to learn whether a server listens there.
Probe ProbeServer(const std::string& socket_path, int* fd_out, int* err_out) {
  sockaddr_un address;
  if (!FillAddress(socket_path, &address)) {
    *err_out = ENAMETOOLONG;
    return Probe::kError;
  }
  FdGuard fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) {
    *err_out = errno;
    return Probe::kError;
  }
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    if (fd_out) *fd_out = fd.release();
    return Probe::kListening;
  }
  *err_out = errno;
  if (errno == EAGAIN) return Probe::kBusy;
  if (errno == ECONNREFUSED || errno == ENOENT) return Probe::kNobody;
  return Probe::kError;
}

bool SetBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Holds an exclusive lock on the run folder, so that two servers starting
// together cannot both decide a socket is stale and replace each other's.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.get() >= 0) locked_ = flock(fd_.get(), LOCK_EX) == 0;
  }
  ~FolderLock() {
    if (locked_) flock(fd_.get(), LOCK_UN);
  }
  bool locked() const { return locked_; }

 private:
  FdGuard fd_;
  bool locked_ = false;
};

// Makes the way free for a new server: nothing there, or a stale socket.
bool ClaimSocketPath(const std::string& socket_path) {
  struct stat st;
  if (lstat(socket_path.c_str(), &st) != 0) {
    return errno == ENOENT ? true : FailWithErrno(errno);
  }
  if (!S_ISSOCK(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  int err = 0;
  int probe_fd = -1;
  switch (ProbeServer(socket_path, &probe_fd, &err)) {
    case Probe::kListening:
      close(probe_fd);
      return FailWith(ERROR_PIPE_BUSY);
    case Probe::kBusy:
      return FailWith(ERROR_PIPE_BUSY);
    case Probe::kNobody:
      if (unlink(socket_path.c_str()) != 0 && errno != ENOENT) return FailWithErrno(errno);
      return true;
    case Probe::kError:
      break;
  }
  return FailWithErrno(err);
}

int BindAndListen(const std::string& socket_path, uint64_t* inode) {
  sockaddr_un address;
  if (!FillAddress(socket_path, &address)) {
    FailWith(ERROR_INVALID_NAME);
    return -1;
  }
  FdGuard fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0 || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    FailWithErrno(errno);
    return -1;
  }
  // Nobody can connect before listen(), so the mode is right before use.
  struct stat st;
  if (chmod(socket_path.c_str(), kSocketMode) != 0 || lstat(socket_path.c_str(), &st) != 0) {
    FailWithErrno(errno);
    unlink(socket_path.c_str());
    return -1;
  }
  gid_t admin = 0;
  if (AdminGroupId(&admin)) {
    // Lets admin-group members reach a socket of another user; allowed only
    // to root or a member of that group, and harmless to skip otherwise.
    if (lchown(socket_path.c_str(), static_cast<uid_t>(-1), admin) != 0) errno = 0;
  }
  if (listen(fd.get(), SOMAXCONN) != 0) {
    FailWithErrno(errno);
    unlink(socket_path.c_str());
    return -1;
  }
  *inode = st.st_ino;
  return fd.release();
}

int PollTimeout(uint32_t timeout_ms) {
  if (timeout_ms == kPipeWaitForever) return -1;
  return timeout_ms > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeout_ms);
}

uint32_t WaitOrDefault(uint32_t timeout_ms) { return timeout_ms == 0 ? kPipeDefaultWaitMs : timeout_ms; }

}  // namespace

// --- PipeConnection --------------------------------------------------------

PipeConnection::PipeConnection(int fd, uint32_t receive_timeout_ms)
    : fd_(fd), timeout_ms_(receive_timeout_ms) {}

PipeConnection::~PipeConnection() { close(fd_); }

bool PipeConnection::SetReceiveTimeout(uint32_t timeout_ms) {
  timeout_ms_ = timeout_ms;
  return true;
}

// Waits for `events` within the time-out; false with the last error set.
bool PipeConnection::WaitFor(short events) {
  pollfd entry{fd_, events, 0};
  for (;;) {
    const int rc = poll(&entry, 1, PollTimeout(timeout_ms_));
    if (rc > 0) return true;
    if (rc == 0) return FailWith(ERROR_TIMEOUT);
    if (errno != EINTR) return FailWithErrno(errno);
  }
}

bool PipeConnection::Read(void* buffer, uint32_t size, uint32_t* bytes_read) {
  if (bytes_read) *bytes_read = 0;
  if (!WaitFor(POLLIN)) return false;
  iovec part{buffer, size};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  ssize_t n;
  do {
    n = recvmsg(fd_, &header, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return FailWith(ERROR_TIMEOUT);
    if (errno == ECONNRESET || errno == ENOTCONN) return FailWith(ERROR_BROKEN_PIPE);
    return FailWithErrno(errno);
  }
  if (bytes_read) *bytes_read = static_cast<uint32_t>(n);
  if (header.msg_flags & MSG_TRUNC) return FailWith(ERROR_MORE_DATA);
  if (n == 0) return FailWith(ERROR_BROKEN_PIPE);
  return true;
}

bool PipeConnection::Write(const void* data, uint32_t size, uint32_t* bytes_written) {
  if (bytes_written) *bytes_written = 0;
  if (size == 0) return FailWith(ERROR_INVALID_PARAMETER);
  if (!WaitFor(POLLOUT)) return false;
  ssize_t n;
  do {
    n = send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return FailWith(ERROR_NO_DATA);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return FailWith(ERROR_TIMEOUT);
    return FailWithErrno(errno);
  }
  if (bytes_written) *bytes_written = static_cast<uint32_t>(n);
  return true;
}

// --- PipeServer ------------------------------------------------------------

PipeServer::PipeServer(std::string socket_path, int listen_fd, int wake_read_fd, int wake_write_fd,
                       uint64_t socket_inode)
    : socket_path_(std::move(socket_path)),
      listen_fd_(listen_fd),
      wake_read_fd_(wake_read_fd),
      wake_write_fd_(wake_write_fd),
      socket_inode_(socket_inode) {}

std::unique_ptr<PipeServer> PipeServer::Create(const std::string& pipe_path) {
  const std::string socket_path = PipeSocketPath(pipe_path);
  if (socket_path.empty()) return nullptr;
  const std::string root = PipeRoot();
  if (!MakeFolders(root)) return nullptr;

  FolderLock folder_lock(root);
  if (!folder_lock.locked()) {
    FailWithErrno(errno);
    return nullptr;
  }
  if (!ClaimSocketPath(socket_path)) return nullptr;
  uint64_t inode = 0;
  FdGuard listen_fd(BindAndListen(socket_path, &inode));
  if (listen_fd.get() < 0) return nullptr;

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    FailWithErrno(errno);
    unlink(socket_path.c_str());
    return nullptr;
  }
  return std::unique_ptr<PipeServer>(
      new PipeServer(socket_path, listen_fd.release(), wake[0], wake[1], inode));
}

PipeServer::~PipeServer() {
  Close();
  close(listen_fd_);
  close(wake_read_fd_);
  close(wake_write_fd_);
}

std::unique_ptr<PipeConnection> PipeServer::Accept() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(close_mu_);
      if (closed_) {
        FailWith(ERROR_INVALID_HANDLE);
        return nullptr;
      }
    }
    pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno);
      return nullptr;
    }
    if (entries[1].revents != 0) continue;  // Close() was called; seen above
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      FailWithErrno(errno);
      return nullptr;
    }
    if (!PeerAdmitted(fd)) {
      SendVerdict(fd, ERROR_ACCESS_DENIED);  // so the client can tell why
      close(fd);
      continue;
    }
    if (!SendVerdict(fd, ERROR_SUCCESS)) {  // the client went away meanwhile
      close(fd);
      continue;
    }
    return std::make_unique<PipeConnection>(fd, kPipeDefaultReceiveTimeoutMs);
  }
}

void PipeServer::Close() {
  std::lock_guard<std::mutex> lock(close_mu_);
  if (closed_) return;
  closed_ = true;
  // Remove the name only while it is still our socket: after a stale-socket
  // take-over another server may own a file of the same name.
  struct stat st;
  if (lstat(socket_path_.c_str(), &st) == 0 && st.st_ino == socket_inode_) {
    unlink(socket_path_.c_str());
  }
  const char byte = 1;
  if (write(wake_write_fd_, &byte, 1) != 1) errno = 0;  // a full pipe is awake already
}

// --- Client side -----------------------------------------------------------

namespace {

// Connects to the server listening at `socket_path`, retrying while its
// queue of waiting clients is full, until `timeout_ms` has passed. The
// descriptor blocks; -1 with the last error on failure.
int ConnectWithin(const std::string& socket_path, uint32_t timeout_ms) {
  using Steady = std::chrono::steady_clock;
  const auto start = Steady::now();
  for (;;) {
    int fd = -1;
    int err = 0;
    switch (ProbeServer(socket_path, &fd, &err)) {
      case Probe::kListening:
        if (!SetBlocking(fd)) {
          FailWithErrno(errno);
          close(fd);
          return -1;
        }
        return fd;
      case Probe::kNobody:
        FailWith(ERROR_FILE_NOT_FOUND);
        return -1;
      case Probe::kError:
        FailWithErrno(err);
        return -1;
      case Probe::kBusy:
        break;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
    if (timeout_ms != kPipeWaitForever && waited.count() >= static_cast<int64_t>(timeout_ms)) {
      FailWith(ERROR_PIPE_BUSY);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryMs));
  }
}

}  // namespace

std::unique_ptr<PipeConnection> OpenNamedPipe(const std::string& pipe_path, uint32_t timeout_ms) {
  const std::string socket_path = PipeSocketPath(pipe_path);
  if (socket_path.empty()) return nullptr;
  timeout_ms = WaitOrDefault(timeout_ms);
  const auto start = std::chrono::steady_clock::now();
  FdGuard fd(ConnectWithin(socket_path, timeout_ms));
  if (fd.get() < 0) return nullptr;
  int verdict_wait_ms = -1;
  if (timeout_ms != kPipeWaitForever) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    verdict_wait_ms = static_cast<int>(std::max<int64_t>(0, PollTimeout(timeout_ms) - waited.count()));
  }
  if (!ReceiveVerdict(fd.get(), verdict_wait_ms)) return nullptr;
  return std::make_unique<PipeConnection>(fd.release(), timeout_ms);
}

bool CallNamedPipe(const std::string& pipe_path, const void* in, uint32_t in_size, void* out,
                   uint32_t out_size, uint32_t* bytes_read, uint32_t timeout_ms) {
  if (bytes_read) *bytes_read = 0;
  std::unique_ptr<PipeConnection> connection = OpenNamedPipe(pipe_path, WaitOrDefault(timeout_ms));
  if (!connection) return false;
  if (!connection->Write(in, in_size, nullptr)) return false;
  return connection->Read(out, out_size, bytes_read);
}

bool WaitNamedPipe(const std::string& pipe_path, uint32_t timeout_ms) {
  const std::string socket_path = PipeSocketPath(pipe_path);
  if (socket_path.empty()) return false;
  // Only whether a server listens: no verdict is awaited, so a busy server
  // still counts as there.
  FdGuard fd(ConnectWithin(socket_path, WaitOrDefault(timeout_ms)));
  if (fd.get() >= 0) return true;
  if (GetLastError() == ERROR_PIPE_BUSY) SetLastError(ERROR_SEM_TIMEOUT);
  return false;
}

}  // namespace plat
