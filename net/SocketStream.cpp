/*
 * Carries a line-based conversation over one TCP socket, in plain text or, after StartTls, through
 * OpenSSL. Connect must come first and StartTls may follow; Write and ReadLine choose the path by
 * whether a TLS session exists. Operations on the connected socket work in short slices:
 * SetIoTimeout checks the stop flag and the deadline and sets the socket's own time-outs, one
 * attempt is made, and a slice without progress leads back to the check. Received bytes collect in
 * a buffer from which ReadLine cuts its lines. Failures go through Fail, which closes the
 * connection before it throws.
 */
#include "net/SocketStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "net/internal/SigpipeBlock.h"

namespace net {
namespace {

// Empties OpenSSL's error queue for this thread while joining its entries, so the text can be had
// only once per failure.
std::string OpenSslErrors() {
  std::string text;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

// The buffer has the size of an IPv6 address, which also leaves room for the shorter IPv4 one; the
// parsed bytes themselves are not used.
bool IsIpLiteral(const std::string& host) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// How long one wait on the socket lasts at most (real time) before the
// stop flag and the clock are looked at again.
constexpr int64_t kSliceMs = 100;

bool StopRequested(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

// Milliseconds from now to `deadline_ms` on `clock`; 0 once it has passed.
int64_t MillisLeft(plat::Clock& clock, uint64_t deadline_ms) {
  // The comparison comes before the subtraction because the values are unsigned: a deadline of
  // 1000 at time 1200 gives 0, not a huge number.
  const uint64_t now = clock.NowMs();
  return deadline_ms > now ? static_cast<int64_t>(std::min<uint64_t>(deadline_ms - now, INT64_MAX)) : 0;
}

// Non-blocking connect to one address, bounded by `deadline_ms` on `clock`
// and by the stop flag. Returns the connected blocking socket, or nothing
// with errno set (ECANCELED when stopped).
plat::UniqueFd ConnectOne(const addrinfo* ai, plat::Clock& clock, uint64_t deadline_ms,
                          const std::atomic<bool>* stop_flag) {
  // Non-blocking for the connect only, so that the wait happens in poll, where it can be cut into
  // slices.
  plat::UniqueFd fd(socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           ai->ai_protocol));
  if (!fd.valid()) return fd;
  int rc = connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
  if (rc < 0 && errno == EINPROGRESS) {
    pollfd p = {fd.get(), POLLOUT, 0};
    rc = 0;
    // With 250 ms left, the waits last at most 100, 100 and 50 ms. A result of 0 from poll means
    // the slice passed without an event and keeps the loop going.
    for (int64_t ms = MillisLeft(clock, deadline_ms); rc == 0 && ms > 0;
         ms = MillisLeft(clock, deadline_ms)) {
      if (StopRequested(stop_flag)) {
        errno = ECANCELED;
        return plat::UniqueFd();
      }
      rc = poll(&p, 1, static_cast<int>(std::min(ms, kSliceMs)));
      // A signal is not a failure: counted as an empty slice, it leads to a fresh look at the time
      // that is left.
      if (rc < 0 && errno == EINTR) rc = 0;
    }
    // Still 0 means the time ran out, also when none was left to begin with and poll was never
    // called.
    if (rc == 0) {
      errno = ETIMEDOUT;
      rc = -1;
    } else if (rc > 0) {
      // A ready socket says only that the attempt has ended. Whether it succeeded is in SO_ERROR,
      // which is passed on through errno like the other failures.
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
      errno = err;
      rc = err == 0 ? 0 : -1;
    }
  }
  if (rc < 0) return plat::UniqueFd();  // closing keeps errno
  // Back to blocking mode, because the slices of later reads and writes rest on SO_RCVTIMEO and
  // SO_SNDTIMEO, which bound blocking calls only.
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

SocketStream::~SocketStream() { Close(); }

// A negative time-out counts as 0, since converted to unsigned it would become a deadline in the
// far future.
uint64_t SocketStream::DeadlineAfter(Timeout timeout) const {
  return clock_.NowMs() + static_cast<uint64_t>(std::max<int64_t>(timeout.count(), 0));
}

void SocketStream::Fail(const std::string& message) {
  Close();
  throw ESocketError(message);
}

void SocketStream::Connect(const std::string& host, const std::string& port,
                           Timeout timeout) {
  Close();
  const std::string where = host + ":" + port;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) Fail("Cannot resolve " + where + ": " + gai_strerror(rc));
  // The clock starts after the name lookup, and the one deadline is shared by all addresses: what
  // the first uses up, the next no longer has.
  const uint64_t deadline = DeadlineAfter(timeout);
  int err = 0;
  for (addrinfo* ai = list; ai && !fd_.valid(); ai = ai->ai_next) {
    fd_ = ConnectOne(ai, clock_, deadline, stop_flag_);
    // Saved at once, because later calls may overwrite errno. If all addresses fail, the reason
    // reported is that of the last one tried.
    if (!fd_.valid()) err = errno;
    // A stop request ends the whole search; any other failure moves on to the next address.
    if (err == ECANCELED) break;
  }
  freeaddrinfo(list);
  if (!fd_.valid()) {
    if (err == ECANCELED) Fail("Stopped on request");
    if (err == ETIMEDOUT)
      Fail("Time-out connecting to " + where + " (" + std::to_string(timeout.count()) +
           " ms)");
    Fail("Cannot connect to " + where + ": " + std::strerror(err));
  }
}

// To be called before each attempt on the socket. `what` completes the sentence "Time-out ...".
void SocketStream::SetIoTimeout(uint64_t deadline_ms, const char* what) {
  if (StopRequested(stop_flag_)) Fail("Stopped on request");
  const int64_t left = MillisLeft(clock_, deadline_ms);
  if (left <= 0) Fail(std::string("Time-out ") + what);
  // A receive or send that waits the whole slice returns EAGAIN and comes
  // back here, where the flag and the deadline are looked at again.
  const int64_t wait = std::min(left, kSliceMs);
  // A full slice of 100 ms becomes 0 s and 100000 us. The wait is at least 1 ms here, which
  // matters because a zero timeval would mean waiting without limit.
  timeval tv = {time_t(wait / 1000), suseconds_t((wait % 1000) * 1000)};
  setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void SocketStream::Write(std::string_view data, Timeout timeout) {
  if (!fd_.valid()) throw ESocketError("Not connected");
  const uint64_t deadline = DeadlineAfter(timeout);
  // send has MSG_NOSIGNAL against SIGPIPE, but the writes OpenSSL makes on its own have no such
  // flag, hence the guard around the whole loop.
  SigpipeBlock block;
  while (!data.empty()) {
    SetIoTimeout(deadline, "sending to the server");
    if (ssl_) {
      size_t written = 0;
      // SSL_get_error also looks at this thread's error queue, so an entry left by earlier work
      // would be taken for a failure of this call.
      ERR_clear_error();
      if (SSL_write_ex(ssl_, data.data(), data.size(), &written) == 1) {
        data.remove_prefix(written);
        continue;
      }
      int e = SSL_get_error(ssl_, 0);
      // `data` is unchanged on this path, and so the repeated call gets the same bytes and length,
      // as OpenSSL requires after an unfinished write.
      if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) continue;
      Fail("TLS write failed: " + OpenSslErrors());
    }
    ssize_t n = send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      // send may take only part of the data; the loop goes on with the rest under the same
      // deadline.
      data.remove_prefix(size_t(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;  // the deadline check above ends a stalled write
    } else {
      Fail(std::string("Send failed: ") + std::strerror(errno));
    }
  }
}

// Returns as soon as at least one byte has arrived, so a return value of 0 does not occur: the end
// of the connection is raised as an error.
size_t SocketStream::ReadSome(char* buf, size_t size, uint64_t deadline) {
  for (;;) {
    SetIoTimeout(deadline, "waiting for the server's reply");
    if (ssl_) {
      size_t got = 0;
      ERR_clear_error();
      if (SSL_read_ex(ssl_, buf, size, &got) == 1) return got;
      int e = SSL_get_error(ssl_, 0);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
      if (e == SSL_ERROR_ZERO_RETURN) Fail("Connection closed by the server");
      // A receive that outlasts its slice can surface as a system error with EAGAIN; that is no
      // failure, and the next round checks the deadline.
      if (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EINTR)) continue;
      Fail("TLS read failed: " + OpenSslErrors());
    }
    ssize_t n = recv(fd_.get(), buf, size, 0);
    if (n > 0) return size_t(n);
    if (n == 0) Fail("Connection closed by the server");
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
      Fail(std::string("Receive failed: ") + std::strerror(errno));
  }
}

std::string SocketStream::ReadLine(uint64_t deadline, size_t max_bytes) {
  if (!fd_.valid()) throw ESocketError("Not connected");
  for (;;) {
    // Room for the line and its CR LF; anything longer fails without
    // waiting for the rest.
    const size_t eol = buffer_.find('\n');
    const size_t length = eol == std::string::npos ? buffer_.size() : eol;
    // With a limit of 10, ten bytes pass, and an eleventh passes only if it is the CR of the line
    // end. This also holds before the LF has arrived, which keeps the buffer bounded.
    if (length > max_bytes + 1 || (length == max_bytes + 1 && buffer_[max_bytes] != '\r'))
      Fail("Reply line too long (more than " + std::to_string(max_bytes) + " bytes)");
    if (eol != std::string::npos) {
      std::string line = buffer_.substr(0, eol);
      // Bytes after the line end stay for the next call, since one receive may bring several
      // lines.
      buffer_.erase(0, eol + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char buf[4096];
    size_t n = ReadSome(buf, sizeof buf, deadline);
    buffer_.append(buf, n);
  }
}

// Builds a context and a session on the connected socket, sets what the certificate must prove,
// then runs the handshake. The trust settings and the expected name have to be in place before the
// handshake, as they are checked during it.
void SocketStream::StartTls(const std::string& host, const std::string& ca_file,
                            Timeout timeout) {
  if (!fd_.valid()) throw ESocketError("Not connected");
  if (!buffer_.empty()) Fail("Unexpected data from the server before the TLS handshake");
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) Fail("TLS set-up failed: " + OpenSslErrors());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  int loaded = ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                               : SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr);
  if (loaded != 1) Fail("Cannot load trusted certificates: " + OpenSslErrors());
  ssl_ = SSL_new(ctx_);
  if (!ssl_ || SSL_set_fd(ssl_, fd_.get()) != 1) Fail("TLS set-up failed: " + OpenSslErrors());
  // An address is compared with the certificate's IP entries, a name with its DNS entries. Only a
  // name is also sent to the server, because SNI does not allow addresses.
  if (IsIpLiteral(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
  } else {
    SSL_set1_host(ssl_, host.c_str());
    SSL_set_tlsext_host_name(ssl_, host.c_str());
  }
  Handshake(DeadlineAfter(timeout));
}

void SocketStream::Handshake(uint64_t deadline) {
  SigpipeBlock block;
  for (;;) {
    SetIoTimeout(deadline, "in the TLS handshake");
    ERR_clear_error();
    int rc = SSL_connect(ssl_);
    if (rc == 1) break;
    int e = SSL_get_error(ssl_, rc);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
    if (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EINTR)) continue;
    // A rejected certificate also ends the handshake with an error, so its verdict is asked first
    // and gives a clearer message than the general one.
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK)
      Fail(std::string("TLS certificate verification failed: ") +
           X509_verify_cert_error_string(verify));
    std::string detail = OpenSslErrors();
    Fail("TLS handshake failed" + (detail.empty() ? std::string() : ": " + detail));
  }
  if (SSL_get_verify_result(ssl_) != X509_V_OK)
    Fail("TLS certificate verification failed");
}

std::string SocketStream::TlsDescription() const {
  if (!ssl_) return "";
  return std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_);
}

// Can be called in any state and more than once. The session goes before the socket it works on,
// and SSL_set_fd leaves the closing of that socket to fd_. Clearing the buffer keeps bytes of this
// connection out of the next one.
void SocketStream::Close() {
  if (ssl_) {
    SSL_free(ssl_);  // no close_notify: the session is over either way
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  fd_.Reset();
  buffer_.clear();
}

}  // namespace net
