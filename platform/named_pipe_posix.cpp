#include "platform/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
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

#include "platform/folders.h"
#include "platform/internal/pipe_names.h"
#include "platform/internal/pipe_peer_check.h"
#include "platform/internal/pipe_verdict.h"
#include "platform/internal/unix_address.h"
#include "platform/last_error.h"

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

enum class Probe { kListening, kBusy, kNobody, kError };

// Connects without blocking to learn whether a server listens there; the
// connection goes to *connection when one is wanted.
Probe ProbeServer(const std::string& socket_path, UniqueFd* connection, int* err_out) {
  sockaddr_un address;
  if (!FillUnixAddress(socket_path, &address)) {
    *err_out = ENAMETOOLONG;
    return Probe::kError;
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    *err_out = errno;
    return Probe::kError;
  }
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    if (connection) *connection = std::move(fd);
    return Probe::kListening;
  }
  *err_out = errno;
  if (errno == EAGAIN) return Probe::kBusy;
  if (errno == ECONNREFUSED || errno == ENOENT) return Probe::kNobody;
  return Probe::kError;
}

bool SetBlocking(const UniqueFd& fd) {
  const int flags = fcntl(fd.get(), F_GETFL);
  return flags >= 0 && fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Makes the way free for a new server: nothing there, or a stale socket.
bool ClaimSocketPath(const std::string& socket_path) {
  struct stat st;
  if (lstat(socket_path.c_str(), &st) != 0) {
    return errno == ENOENT ? true : FailWithErrno(errno);
  }
  if (!S_ISSOCK(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  int err = 0;
  switch (ProbeServer(socket_path, nullptr, &err)) {
    case Probe::kListening:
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

UniqueFd BindAndListen(const std::string& socket_path, uint64_t* inode) {
  sockaddr_un address;
  if (!FillUnixAddress(socket_path, &address)) {
    FailWith(ERROR_INVALID_NAME);
    return UniqueFd();
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    FailWithErrno(errno);
    return UniqueFd();
  }
  // Nobody can connect before listen(), so the mode is right before use.
  struct stat st;
  if (chmod(socket_path.c_str(), kSocketMode) != 0 || lstat(socket_path.c_str(), &st) != 0) {
    FailWithErrno(errno);
    unlink(socket_path.c_str());
    return UniqueFd();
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
    return UniqueFd();
  }
  *inode = st.st_ino;
  return fd;
}

int PollTimeout(uint32_t timeout_ms) {
  if (timeout_ms == kPipeWaitForever) return -1;
  return timeout_ms > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeout_ms);
}

uint32_t WaitOrDefault(uint32_t timeout_ms) { return timeout_ms == 0 ? kPipeDefaultWaitMs : timeout_ms; }

}  // namespace

// --- PipeConnection --------------------------------------------------------

PipeConnection::PipeConnection(UniqueFd socket, uint32_t receive_timeout_ms)
    : socket_(std::move(socket)), timeout_ms_(receive_timeout_ms) {}

PipeConnection::~PipeConnection() = default;

void PipeConnection::Cancel() {
  cancelled_ = true;
  // Wakes a Read or Write waiting in poll; the descriptor itself stays open
  // until the owner destroys the connection, so no other file can take its
  // number while the serving thread still uses it.
  shutdown(socket_.get(), SHUT_RDWR);
}

bool PipeConnection::SetReceiveTimeout(uint32_t timeout_ms) {
  timeout_ms_ = timeout_ms;
  return true;
}

// Waits for `events` within the time-out; false with the last error set.
bool PipeConnection::WaitFor(short events) {
  pollfd entry{socket_.get(), events, 0};
  for (;;) {
    const int rc = poll(&entry, 1, PollTimeout(timeout_ms_));
    if (rc > 0) return true;
    if (rc == 0) return FailWith(ERROR_TIMEOUT);
    if (errno != EINTR) return FailWithErrno(errno);
  }
}

bool PipeConnection::Read(void* buffer, uint32_t size, uint32_t* bytes_read) {
  if (bytes_read) *bytes_read = 0;
  if (cancelled_) return FailWith(ERROR_BROKEN_PIPE);
  if (!WaitFor(POLLIN)) return false;
  if (cancelled_) return FailWith(ERROR_BROKEN_PIPE);
  iovec part{buffer, size};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  ssize_t n;
  do {
    n = recvmsg(socket_.get(), &header, MSG_DONTWAIT);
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
  if (cancelled_) return FailWith(ERROR_NO_DATA);
  if (!WaitFor(POLLOUT)) return false;
  if (cancelled_) return FailWith(ERROR_NO_DATA);
  ssize_t n;
  do {
    n = send(socket_.get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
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

PipeServer::PipeServer(std::string socket_path, UniqueFd listen_fd, UniqueFd wake_read_fd,
                       UniqueFd wake_write_fd, uint64_t socket_inode)
    : socket_path_(std::move(socket_path)),
      listen_fd_(std::move(listen_fd)),
      wake_read_fd_(std::move(wake_read_fd)),
      wake_write_fd_(std::move(wake_write_fd)),
      socket_inode_(socket_inode) {}

std::unique_ptr<PipeServer> PipeServer::Create(const std::string& pipe_path) {
  const std::string socket_path = PipeSocketPath(pipe_path);
  if (socket_path.empty()) return nullptr;
  const std::string root = PipeRoot();
  if (!MakeFolders(root, kRootMode)) return nullptr;

  // Two servers starting together must not both decide that a socket is
  // stale and replace each other's.
  FolderLock folder_lock(root);
  if (!folder_lock.locked()) return nullptr;
  if (!ClaimSocketPath(socket_path)) return nullptr;
  uint64_t inode = 0;
  UniqueFd listen_fd = BindAndListen(socket_path, &inode);
  if (!listen_fd.valid()) return nullptr;

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    FailWithErrno(errno);
    unlink(socket_path.c_str());
    return nullptr;
  }
  return std::unique_ptr<PipeServer>(new PipeServer(socket_path, std::move(listen_fd),
                                                    UniqueFd(wake[0]), UniqueFd(wake[1]), inode));
}

PipeServer::~PipeServer() { Close(); }

std::unique_ptr<PipeConnection> PipeServer::Accept() {
  for (;;) {
    {
      vcl::MutexLock lock(close_mu_);
      if (closed_) {
        FailWith(ERROR_INVALID_HANDLE);
        return nullptr;
      }
    }
    pollfd entries[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_read_fd_.get(), POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno);
      return nullptr;
    }
    if (entries[1].revents != 0) continue;  // Close() was called; seen above
    UniqueFd fd(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.valid()) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      FailWithErrno(errno);
      return nullptr;
    }
    if (!PeerAdmitted(fd.get())) {
      SendVerdict(fd.get(), ERROR_ACCESS_DENIED);  // so the client can tell why
      continue;
    }
    if (!SendVerdict(fd.get(), ERROR_SUCCESS)) continue;  // the client went away meanwhile
    return std::make_unique<PipeConnection>(std::move(fd), kPipeDefaultReceiveTimeoutMs);
  }
}

void PipeServer::Close() {
  vcl::MutexLock lock(close_mu_);
  if (closed_) return;
  closed_ = true;
  // Remove the name only while it is still our socket: after a stale-socket
  // take-over another server may own a file of the same name.
  struct stat st;
  if (lstat(socket_path_.c_str(), &st) == 0 && st.st_ino == socket_inode_) {
    unlink(socket_path_.c_str());
  }
  const char byte = 1;
  if (write(wake_write_fd_.get(), &byte, 1) != 1) errno = 0;  // a full pipe is awake already
}

// --- Client side -----------------------------------------------------------

namespace {

// Connects to the server listening at `socket_path`, retrying while its
// queue of waiting clients is full, until `timeout_ms` has passed. The
// socket blocks; nothing held, with the last error set, on failure.
UniqueFd ConnectWithin(const std::string& socket_path, uint32_t timeout_ms) {
  using Steady = std::chrono::steady_clock;
  const auto start = Steady::now();
  for (;;) {
    UniqueFd fd;
    int err = 0;
    switch (ProbeServer(socket_path, &fd, &err)) {
      case Probe::kListening:
        if (!SetBlocking(fd)) {
          FailWithErrno(errno);
          return UniqueFd();
        }
        return fd;
      case Probe::kNobody:
        FailWith(ERROR_FILE_NOT_FOUND);
        return UniqueFd();
      case Probe::kError:
        FailWithErrno(err);
        return UniqueFd();
      case Probe::kBusy:
        break;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
    if (timeout_ms != kPipeWaitForever && waited.count() >= static_cast<int64_t>(timeout_ms)) {
      FailWith(ERROR_PIPE_BUSY);
      return UniqueFd();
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
  UniqueFd fd = ConnectWithin(socket_path, timeout_ms);
  if (!fd.valid()) return nullptr;
  int verdict_wait_ms = -1;
  if (timeout_ms != kPipeWaitForever) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    verdict_wait_ms = static_cast<int>(std::max<int64_t>(0, PollTimeout(timeout_ms) - waited.count()));
  }
  if (!ReceiveVerdict(fd.get(), verdict_wait_ms)) return nullptr;
  return std::make_unique<PipeConnection>(std::move(fd), timeout_ms);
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
  if (ConnectWithin(socket_path, WaitOrDefault(timeout_ms)).valid()) return true;
  if (GetLastError() == ERROR_PIPE_BUSY) SetLastError(ERROR_SEM_TIMEOUT);
  return false;
}

}  // namespace plat
