#include "platform/remote_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/internal/remote_window_wire.h"
#include "platform/internal/unix_address.h"
#include "platform/last_error.h"

namespace plat {

namespace {

using remote::Reply;
using remote::Request;

constexpr mode_t kSocketMode = 0600;

// Fresh ids to try when the ones drawn are taken.
constexpr int kIdAttempts = 16;

// An admitted sender writes its request right after connecting; one that
// has not within this time is dropped.
constexpr int kRequestWaitMs = 1000;

// The longest real-time sleep between two looks at the message clock.
constexpr uint64_t kClockSliceMs = 100;

// A wait before accepting again after the system ran out of descriptors.
constexpr int kAcceptBackoffMs = 100;

void SendReply(int fd, const Reply& reply) {
  uint8_t bytes[remote::kReplySize];
  remote::EncodeReply(reply, bytes);
  ssize_t n;
  do {
    n = send(fd, bytes, sizeof(bytes), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
}

// Binds and listens on the socket at `path`; kTaken when its id is in use.
enum class Bound { kDone, kTaken, kFailed };

Bound BindWindowSocket(const std::string& path, UniqueFd* out) {
  sockaddr_un address;
  if (path.empty() || !FillUnixAddress(path, &address)) {
    FailWith(ERROR_INVALID_NAME);
    return Bound::kFailed;
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    FailWithErrno(errno);
    return Bound::kFailed;
  }
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno == EADDRINUSE) return Bound::kTaken;
    FailWithErrno(errno == ENOENT ? ENOTDIR : errno);
    return Bound::kFailed;
  }
  // Nobody can connect before listen(), so the mode is right before use.
  if (chmod(path.c_str(), kSocketMode) != 0 || listen(fd.get(), SOMAXCONN) != 0) {
    FailWithErrno(errno);
    unlink(path.c_str());
    return Bound::kFailed;
  }
  *out = std::move(fd);
  return Bound::kDone;
}

uint32_t DrawId() {
  uint32_t id = 0;
  while (id == 0) {
    if (getrandom(&id, sizeof(id), 0) != static_cast<ssize_t>(sizeof(id))) id = 0;
  }
  return id;
}

}  // namespace

// --- Server ----------------------------------------------------------------

std::unique_ptr<RemoteWindowServer> RemoteWindowServer::Create(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
    const uint32_t id = DrawId();
    const std::string path = remote::WindowSocketPath(id);
    UniqueFd listen_fd;
    const Bound bound = BindWindowSocket(path, &listen_fd);
    if (bound == Bound::kFailed) return nullptr;
    if (bound == Bound::kTaken) continue;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      FailWithErrno(errno);
      unlink(path.c_str());
      return nullptr;
    }
    std::unique_ptr<RemoteWindowServer> server(new RemoteWindowServer(
        hwnd, id, path, std::move(listen_fd), UniqueFd(wake[0]), UniqueFd(wake[1])));
    remote::RegisterLocalWindow(id, hwnd);
    try {
      server->thread_ = std::thread([raw = server.get()] { raw->Serve(); });
    } catch (const std::system_error&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;  // the server's destructor undoes the rest
    }
    return server;
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return nullptr;
}

RemoteWindowServer::RemoteWindowServer(HWND hwnd, uint32_t id, std::string socket_path,
                                       UniqueFd listen_fd, UniqueFd wake_read_fd,
                                       UniqueFd wake_write_fd)
    : hwnd_(hwnd),
      id_(id),
      socket_path_(std::move(socket_path)),
      listen_fd_(std::move(listen_fd)),
      wake_read_fd_(std::move(wake_read_fd)),
      wake_write_fd_(std::move(wake_write_fd)) {}

RemoteWindowServer::~RemoteWindowServer() {
  remote::UnregisterLocalWindow(id_);
  // The name goes first, so that no new sender finds it; the thread never
  // waits for the window, so joining it cannot wait for the caller.
  unlink(socket_path_.c_str());
  const char byte = 1;
  if (write(wake_write_fd_.get(), &byte, 1) != 1) errno = 0;  // a full pipe is awake already
  if (thread_.joinable()) thread_.join();
}

void RemoteWindowServer::Serve() {
  for (;;) {
    pollfd entries[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_read_fd_.get(), POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[1].revents != 0) return;
    UniqueFd connection(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.valid()) {
      ServeClient(std::move(connection));
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The waiting sender stays queued; try again when resources may be back.
      pollfd wake{wake_read_fd_.get(), POLLIN, 0};
      if (poll(&wake, 1, kAcceptBackoffMs) > 0) return;
    }
  }
}

// Hands one sender's request to the window; the answer goes back when the
// window has handled it, from whichever thread that happens on.
void RemoteWindowServer::ServeClient(UniqueFd connection) {
  pollfd entries[2] = {{connection.get(), POLLIN, 0}, {wake_read_fd_.get(), POLLIN, 0}};
  int ready;
  do {
    ready = poll(entries, 2, kRequestWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0 || entries[0].revents == 0) return;
  // One byte more than a request, so that a longer message shows as wrong.
  uint8_t bytes[remote::kRequestSize + 1];
  const ssize_t n = recv(connection.get(), bytes, sizeof(bytes), MSG_DONTWAIT);
  Request request;
  if (n < 0 || !remote::DecodeRequest(bytes, static_cast<size_t>(n), &request)) return;
  // Refused only once its request is read: closing on an unread request
  // would reset the connection before the sender could read why.
  if (!remote::PeerIsUsOrRoot(connection.get())) {
    SendReply(connection.get(), Reply{ERROR_ACCESS_DENIED, 0});
    return;
  }
  auto shared = std::make_shared<UniqueFd>(std::move(connection));
  const bool queued = SendMessageCallback(
      hwnd_, request.message, request.wParam, request.lParam,
      [shared](uint32_t error, LRESULT result) { SendReply(shared->get(), Reply{error, result}); });
  if (!queued) SendReply(shared->get(), Reply{GetLastError(), 0});
}

// --- Sender ----------------------------------------------------------------

namespace {

// How long to sleep now, in real milliseconds, towards `deadline` on
// `clock`; -1 when it has passed.
int SliceTowards(Clock& clock, uint64_t deadline) {
  const uint64_t now = clock.NowMs();
  if (now >= deadline) return -1;
  return static_cast<int>(std::min(deadline - now, kClockSliceMs));
}

// Connects to the socket of a window, waiting while its server's queue is
// full; nothing held, with the last error set, on failure.
UniqueFd ConnectWindow(const std::string& path, Clock& clock, uint64_t deadline) {
  sockaddr_un address;
  if (path.empty() || !FillUnixAddress(path, &address)) {
    FailWith(ERROR_INVALID_WINDOW_HANDLE);
    return UniqueFd();
  }
  for (;;) {
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
      FailWithErrno(errno);
      return UniqueFd();
    }
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
    const int err = errno;
    if (err == ENOENT || err == ECONNREFUSED || err == ENOTSOCK) {
      FailWith(ERROR_INVALID_WINDOW_HANDLE);
      return UniqueFd();
    }
    if (err != EAGAIN) {
      FailWithErrno(err == EPERM ? EACCES : err);
      return UniqueFd();
    }
    const int slice = SliceTowards(clock, deadline);
    if (slice < 0) {
      FailWith(ERROR_TIMEOUT);
      return UniqueFd();
    }
    poll(nullptr, 0, std::min(slice, 10));
  }
}

// Waits for the reply and reads it.
bool ReceiveReply(int fd, Clock& clock, uint64_t deadline, Reply* reply) {
  for (;;) {
    const int slice = SliceTowards(clock, deadline);
    if (slice < 0) return FailWith(ERROR_TIMEOUT);
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, slice);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return FailWithErrno(errno);
  }
  uint8_t bytes[remote::kReplySize + 1];
  ssize_t n;
  do {
    n = recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // Closed without a reply: the server has lost its window.
  if (n == 0 || (n < 0 && (errno == ECONNRESET || errno == ENOTCONN))) {
    return FailWith(ERROR_INVALID_WINDOW_HANDLE);
  }
  if (n < 0) return FailWithErrno(errno);
  if (!remote::DecodeReply(bytes, static_cast<size_t>(n), reply)) return FailWith(ERROR_INVALID_DATA);
  return true;
}

}  // namespace

bool SendRemoteMessage(uint32_t window_id, uint32_t message, WPARAM wParam, LPARAM lParam,
                       uint32_t timeout_ms, LRESULT* result) {
  if (window_id == 0) return FailWith(ERROR_INVALID_WINDOW_HANDLE);
  if (HWND local = remote::LocalWindow(window_id)) {
    return SendMessageTimeout(local, message, wParam, lParam, SMTO_NORMAL, timeout_ms, result);
  }
  Clock& clock = MessageClock();
  const uint64_t deadline = timeout_ms == kSendWaitForever ? kNoDeadline : clock.NowMs() + timeout_ms;
  UniqueFd fd = ConnectWindow(remote::WindowSocketPath(window_id), clock, deadline);
  if (!fd.valid()) return false;
  if (!remote::PeerIsUsOrRoot(fd.get())) return FailWith(ERROR_ACCESS_DENIED);
  uint8_t bytes[remote::kRequestSize];
  remote::EncodeRequest(Request{message, wParam, lParam}, bytes);
  if (send(fd.get(), bytes, sizeof(bytes), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof(bytes)) &&
      errno != EPIPE && errno != ECONNRESET) {
    return FailWithErrno(errno);
  }
  // A server that has closed already may have left its refusal to be read.
  Reply reply;
  if (!ReceiveReply(fd.get(), clock, deadline, &reply)) return false;
  if (reply.error != ERROR_SUCCESS) return FailWith(reply.error);
  if (result) *result = reply.result;
  return true;
}

}  // namespace plat
