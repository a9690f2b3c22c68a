// A TCP connection read by lines, optionally switched to TLS in the middle
// (STARTTLS). Blocking socket; every operation takes a time-out and fails
// with ESocketError when it passes. Used by the SMTP client.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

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

  SocketStream() = default;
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

  // The next line without its CR LF (or LF). Fails when `deadline` passes
  // before the line end arrives, on end of the connection before a line
  // end, and as soon as the line is longer than `max_bytes` (without its
  // line end): "Reply line too long (more than N bytes)".
  std::string ReadLine(std::chrono::steady_clock::time_point deadline, size_t max_bytes);

  void Close();
  bool IsOpen() const { return fd_.valid(); }
  bool IsTls() const { return ssl_ != nullptr; }
  // Protocol and cipher of the TLS session, e.g. "TLSv1.3 TLS_AES_...".
  std::string TlsDescription() const;

 private:
  using Clock = std::chrono::steady_clock;
  [[noreturn]] void Fail(const std::string& message);
  void SetIoTimeout(Clock::time_point deadline, const char* what);
  size_t ReadSome(char* buf, size_t size, Clock::time_point deadline);
  void Handshake(Clock::time_point deadline);

  // The wait of one socket step: until `deadline`, in slices short enough
  // to see the stop flag soon after it is set.
  Clock::time_point SliceEnd(Clock::time_point deadline) const;

  const std::atomic<bool>* stop_flag_ = nullptr;
  plat::UniqueFd fd_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buffer_;  // received, not yet returned
};

}  // namespace net
