/*
 * Gives a loopback peer its listener and the server side of each accepted connection. Stop()
 * writes to a pipe whose read end sits in each poll beside the socket, so one write ends the waits
 * of listener and connections alike. Sends and receives try the socket first and poll only when it
 * cannot proceed; a stop, a timeout or a lost client then surfaces as PeerGone.
 */
#include "testing/internal/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_gw {

void BlockSigpipeInThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

LoopbackListener::LoopbackListener() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("loopback peer: pipe failed");
  stop_read_.Reset(pipe_fds[0]);
  stop_write_.Reset(pipe_fds[1]);
  listen_fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (!listen_fd_.valid() || bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(listen_fd_.get(), 16) != 0 ||
      getsockname(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("loopback peer cannot listen on 127.0.0.1");
  // Binding to port 0 let the kernel choose a free port; getsockname has just written that choice
  // into addr.
  port_ = ntohs(addr.sin_port);
}

plat::UniqueFd LoopbackListener::Accept() {
  for (;;) {
    pollfd p[2] = {{listen_fd_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return plat::UniqueFd();
    // Looked at before the listening socket, so a client already queued when the stop comes is not
    // accepted.
    if (p[1].revents) return plat::UniqueFd();
    if (!(p[0].revents & POLLIN)) continue;
    plat::UniqueFd fd(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // A client can vanish between poll and accept4; the non-valid descriptor then just leads back
    // to waiting.
    if (fd.valid()) return fd;
  }
}

void LoopbackListener::WaitForStop() {
  pollfd p = {stop_read_.get(), POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

void LoopbackListener::Stop() {
  // Nothing here reads this byte back, so the pipe stays readable and also ends waits that begin
  // after the stop.
  char c = 1;
  (void)!write(stop_write_.get(), &c, 1);
}

PeerConnection::PeerConnection(plat::UniqueFd fd, int stop_fd)
    : fd_(std::move(fd)), stop_fd_(stop_fd) {
  fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
}

PeerConnection::~PeerConnection() { Close(); }

void PeerConnection::Close() {
  // SSL_free ignores null and leaves a descriptor set by SSL_set_fd open, so the socket is closed
  // separately and a second Close(), as from the destructor, does nothing.
  SSL_free(ssl_);
  ssl_ = nullptr;
  fd_.Reset();
}

void PeerConnection::WaitFor(short events, std::chrono::milliseconds limit) {
  // Fixed once, so a poll interrupted by a signal resumes with the time left instead of a fresh
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw PeerGone{};
    pollfd p[2] = {{fd_.get(), events, 0}, {stop_fd_, POLLIN, 0}};
    int rc = poll(p, 2, int(left.count()));
    if (rc < 0 && errno != EINTR) throw PeerGone{};
    if (p[1].revents) throw PeerGone{};
    // Errors and hang-ups count too: the caller's next read or write then finds out what happened.
    if (p[0].revents) return;
  }
}

void PeerConnection::WaitForTls(int rc, std::chrono::milliseconds limit) {
  int e = SSL_get_error(ssl_, rc);
  if (e == SSL_ERROR_WANT_READ) return WaitFor(POLLIN, limit);
  if (e == SSL_ERROR_WANT_WRITE) return WaitFor(POLLOUT, limit);
  // Errors left in this thread's OpenSSL queue could make SSL_get_error misjudge a later call.
  ERR_clear_error();
  throw PeerGone{true};  // closed, reset or broken by the client
}

bool PeerConnection::AcceptTls(SSL_CTX* ctx) {
  ssl_ = SSL_new(ctx);
  SSL_set_fd(ssl_, fd_.get());
  try {
    for (int rc = SSL_accept(ssl_); rc != 1; rc = SSL_accept(ssl_)) WaitForTls(rc, kIdleLimit);
  } catch (const PeerGone&) {
    Close();
    return false;
  }
  return true;
}

void PeerConnection::Send(std::string_view bytes, bool more_follows) {
  while (!bytes.empty()) {
    if (!fd_.valid()) throw PeerGone{};
    if (ssl_) {
      int n = SSL_write(ssl_, bytes.data(), int(bytes.size()));
      if (n > 0) {
        // Only a successful write advances bytes, so a stalled one is repeated with the same
        // buffer and length, as OpenSSL requires.
        bytes.remove_prefix(size_t(n));
      } else {
        WaitForTls(n, kIdleLimit);
      }
      continue;
    }
    ssize_t n = send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | (more_follows ? MSG_MORE : 0));
    if (n > 0) {
      bytes.remove_prefix(size_t(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      WaitFor(POLLOUT, kIdleLimit);
    } else {
      throw PeerGone{true};
    }
  }
}

void PeerConnection::ReceiveSome(std::string& into, std::chrono::milliseconds limit) {
  char buf[16384];
  for (;;) {
    if (!fd_.valid()) throw PeerGone{};
    if (ssl_) {
      // Read before any poll: OpenSSL may already hold decrypted bytes, which poll on the socket
      // would not show.
      int n = SSL_read(ssl_, buf, int(sizeof buf));
      if (n > 0) return (void)into.append(buf, size_t(n));
      WaitForTls(n, limit);
      continue;
    }
    ssize_t n = recv(fd_.get(), buf, sizeof buf, 0);
    if (n > 0) return (void)into.append(buf, size_t(n));
    if (n == 0) throw PeerGone{true};
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) throw PeerGone{true};
    WaitFor(POLLIN, limit);
  }
}

void PeerConnection::Pause(std::chrono::milliseconds pause) {
  pollfd p = {stop_fd_, POLLIN, 0};
  if (poll(&p, 1, int(pause.count())) != 0) throw PeerGone{};
}

}  // namespace testing_gw
