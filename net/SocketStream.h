// A TCP connection read by lines, optionally switched to TLS in the middle
// (STARTTLS). Blocking socket; every operation takes a time-out and fails
// with ESocketError when it passes. Used by the SMTP client.
//
// Time-outs and deadlines are measured on the clock given to the
// constructor (a FakeClock in tests). A wait on the socket lasts at most
// 100 ms of real time before the clock and the stop flag are looked at
// again, so a test that moves a FakeClock past a deadline sees the
// operation fail soon after.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "vcl/Exception.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace net {

// Any failure of the connection; the stream is closed when it is thrown.
VCL_DECLARE_EXCEPTION(ESocketError, vcl::Exception);

class SocketStream {
 public:
  using Timeout = std::chrono::milliseconds;

  explicit SocketStream(plat::Clock& clock = plat::SystemClock()) : clock_(clock) {}
  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // A flag another thread may set to end the connection early: while it
  // is false nothing changes; once it is true, the operation under way and
  // every later one fail within about 100 ms with "Stopped on request" and
  // the stream is closed. The flag must outlive the stream; nullptr: none.
  void SetStopFlag(const std::atomic<bool>* flag) { stop_flag_ = flag; }

  // Resolves `host` and connects to the first address that answers within
  // `timeout` (the whole connect, all addresses together). Closes an
  // earlier connection first.
  void Connect(const std::string& host, const std::string& port, Timeout timeout);

  // TLS handshake as a client: the chain must verify against `ca_file` (PEM)
  // or, when it is empty, the system trust store, and the certificate must
  // name `host` (a DNS name or an IP address). Refuses to start when
  // unread plain-text bytes are buffered, since they could be injected
  // answers from before the switch.
  void StartTls(const std::string& host, const std::string& ca_file, Timeout timeout);

  // Writes all bytes within `timeout`.
  void Write(std::string_view data, Timeout timeout);

  // The next line without its CR LF (or LF). Fails when the clock reaches
  // `deadline_ms` before the line end arrives, on end of the connection
  // before a line end, and as soon as the line is longer than `max_bytes`
  // (without its line end): "Reply line too long (more than N bytes)".
  std::string ReadLine(uint64_t deadline_ms, size_t max_bytes);

  // The deadline `timeout` from now on the stream's clock, for ReadLine.
  uint64_t DeadlineAfter(Timeout timeout) const;

  void Close();
  bool IsOpen() const { return fd_.valid(); }
  bool IsTls() const { return ssl_ != nullptr; }
  // Protocol and cipher of the TLS session, e.g. "TLSv1.3 TLS_AES_...".
  std::string TlsDescription() const;

 private:
  [[noreturn]] void Fail(const std::string& message);
  void SetIoTimeout(uint64_t deadline_ms, const char* what);
  size_t ReadSome(char* buf, size_t size, uint64_t deadline_ms);
  void Handshake(uint64_t deadline_ms);

  plat::Clock& clock_;
  const std::atomic<bool>* stop_flag_ = nullptr;
  plat::UniqueFd fd_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buffer_;  // received, not yet returned
};

}  // namespace net
