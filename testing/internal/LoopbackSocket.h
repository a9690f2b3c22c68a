// The socket work of the loopback peers (SMTP sink, HTTP server): a
// listener on 127.0.0.1 with an ephemeral port and a stop signal, and the
// server side of one connection, plain or TLS. Every wait watches the
// stop signal and has a limit, so a peer never outlives its Stop().
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace testing_gw {

// Thrown by PeerConnection when the connection is over for the peer: the
// client closed it or broke it, Stop() was called, or a wait passed its
// limit.
struct PeerGone {
  bool client_closed = false;  // the client ended the connection
};

// A write to a connection the client has closed raises SIGPIPE; each peer
// thread blocks it for itself at its start, so the write fails instead
// and the test process's own handling of the signal stays as it is.
void BlockSigpipeInThisThread();

class LoopbackListener {
 public:
  // Throws std::runtime_error when the socket or the pipe cannot be made.
  LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // Readable once Stop() was called; every wait of the peer watches it.
  int stop_fd() const { return stop_read_.get(); }

  // The next connection; an invalid descriptor once Stop() was called.
  plat::UniqueFd Accept();
  // Returns once Stop() was called, accepting nothing: clients connect
  // (the kernel queues them) and are never served.
  void WaitForStop();
  // Wakes every wait; any thread; idempotent.
  void Stop();
  // Closes the listening socket, so later connects are refused at once.
  void Close() { listen_fd_.Reset(); }

 private:
  plat::UniqueFd listen_fd_;
  plat::UniqueFd stop_read_;
  plat::UniqueFd stop_write_;
  int port_ = 0;
};

// The server side of one connection; used by one thread. The socket is
// non-blocking: every wait is a poll that also watches the stop signal.
class PeerConnection {
 public:
  // How long a wait for the client lasts unless a call names its own.
  static constexpr std::chrono::milliseconds kIdleLimit{10000};

  PeerConnection(plat::UniqueFd fd, int stop_fd);
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Server side of a TLS handshake; false when it fails (e.g. the client
  // does not trust the certificate). Later sends and receives are
  // encrypted.
  bool AcceptTls(SSL_CTX* ctx);
  bool IsTls() const { return ssl_ != nullptr; }

  // Sends all of `bytes`. With kMoreFollows a plain connection holds a
  // last small piece back until the next Send, so that a head and its body
  // sent apart leave as they would together (TLS sends each at once).
  static constexpr bool kMoreFollows = true;
  void Send(std::string_view bytes, bool more_follows = false);
  // Appends the bytes that arrive next (at least one) to `into`.
  void ReceiveSome(std::string& into, std::chrono::milliseconds limit = kIdleLimit);
  // Waits `pause`; PeerGone when Stop() comes first.
  void Pause(std::chrono::milliseconds pause);
  // Closes the connection at once (no TLS close_notify).
  void Close();

 private:
  // Waits for `events`; PeerGone on Stop() or after `limit`.
  void WaitFor(short events, std::chrono::milliseconds limit);
  // After an SSL call returned `rc`: waits as OpenSSL asks, or PeerGone.
  void WaitForTls(int rc, std::chrono::milliseconds limit);

  plat::UniqueFd fd_;
  int stop_fd_;
  SSL* ssl_ = nullptr;
};

}  // namespace testing_gw
