// Named pipes in message mode, local only.
//
// "\\.\pipe\NAME" (or "\\SERVER\pipe\NAME" with SERVER "."; "pipe" in any
// case) names a Unix SOCK_SEQPACKET socket NAME, lower-cased (pipe names are
// case-insensitive), in the run folder from the environment variable
// GW_PIPE_ROOT (default /run/dorvik-gw/pipes). A NAME that is empty, ".",
// holds "/", "\", "..", a NUL, or does not fit a socket address is refused
// with ERROR_INVALID_NAME; so is any other server or a path without the
// prefix.
//
// One message written is one message read, whole. Zero-length messages do
// not exist here (a read of 0 bytes means the other end has gone), so
// writing one fails with ERROR_INVALID_PARAMETER.
//
// The server accepts only peers whose uid is root, the server's own, or a
// member of the admin group (GW_PIPE_ADMIN_GROUP, default "gwadmin"; a group
// that does not exist admits nobody extra). Others are refused: their open
// fails with ERROR_ACCESS_DENIED, as for a pipe whose security leaves the
// caller out. (The server tells every client its verdict in a first message
// that OpenNamedPipe consumes; what follows is the caller's own messages.)
//
// Every descriptor is close-on-exec. Failing calls set the thread's last
// error (platform/last_error.h) and return false / nullptr.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/unique_fd.h"
#include "vcl/Mutex.h"

namespace plat {

// Time-out value that never expires (NMPWAIT_WAIT_FOREVER).
inline constexpr uint32_t kPipeWaitForever = 0xFFFFFFFF;

// What a time-out of 0 (NMPWAIT_USE_DEFAULT_WAIT) means to CallNamedPipe and
// WaitNamedPipe.
inline constexpr uint32_t kPipeDefaultWaitMs = 50;

// Receive time-out of an accepted connection until changed.
inline constexpr uint32_t kPipeDefaultReceiveTimeoutMs = 5000;

// The socket path for a pipe path, or "" with ERROR_INVALID_NAME.
std::string PipeSocketPath(const std::string& pipe_path);

// One connected end, server or client side. One thread reads and writes it
// (the serving thread); only Cancel() may come from any other thread.
// Destroying it disconnects (DisconnectNamedPipe / CloseHandle).
class PipeConnection {
 public:
  // Takes over a connected SOCK_SEQPACKET socket whose peer speaks this
  // layer's pipe messages (PipeServer::Accept and OpenNamedPipe make them).
  PipeConnection(UniqueFd socket, uint32_t receive_timeout_ms);
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // ReadFile: waits for the next message, at most the receive time-out.
  // A message longer than `size` is cut: its first `size` bytes are stored,
  // the rest is lost (not kept for a later read), and the call returns false
  // with ERROR_MORE_DATA and *bytes_read = size. Other failures:
  // ERROR_TIMEOUT, ERROR_BROKEN_PIPE when the other end has gone.
  bool Read(void* buffer, uint32_t size, uint32_t* bytes_read);

  // WriteFile: sends `size` bytes as one message. ERROR_NO_DATA when the
  // other end has gone (no SIGPIPE).
  bool Write(const void* data, uint32_t size, uint32_t* bytes_written);

  // Receive (and send) time-out for later calls; kPipeWaitForever for none.
  bool SetReceiveTimeout(uint32_t timeout_ms);

  // Cuts the connection off (CancelIoEx on a pipe, then disconnecting it).
  // Any thread may call it, also while the serving thread waits in Read or
  // Write; calling it again does nothing. A Read or Write waiting then
  // returns at once, and every later one fails at once: Read with
  // ERROR_BROKEN_PIPE, Write with ERROR_NO_DATA. (A call already past its
  // wait may still finish with the message at hand.) The other end finds the
  // pipe broken. The object stays valid until its owner destroys it.
  void Cancel();

 private:
  bool WaitFor(short events);

  const UniqueFd socket_;
  uint32_t timeout_ms_;
  std::atomic<bool> cancelled_{false};
};

// The server end of one pipe name (CreateNamedPipe). Accept() serves one
// thread; Close() may be called from any thread.
class PipeServer {
 public:
  // Creates the run folder (0755) when missing and listens on the socket
  // (mode 0660, group the admin group when the server may set it). Fails
  // with ERROR_PIPE_BUSY when a live server already listens on the name; a
  // socket file nobody listens on is replaced; any other kind of file there
  // gives ERROR_ACCESS_DENIED.
  static std::unique_ptr<PipeServer> Create(const std::string& pipe_path);

  ~PipeServer();  // Close(), then frees the descriptors
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // ConnectNamedPipe: waits for the next admitted client and returns its
  // connection, with the default receive time-out. Refused clients, and
  // clients gone before they could be told they are admitted, are dropped. nullptr with
  // ERROR_INVALID_HANDLE once Close() has been called (also while waiting).
  std::unique_ptr<PipeConnection> Accept();

  // Stops listening: removes the socket file, so the name is free for a new
  // server, and releases a thread waiting in Accept(). Idempotent.
  void Close();

  const std::string& socket_path() const { return socket_path_; }

 private:
  PipeServer(std::string socket_path, UniqueFd listen_fd, UniqueFd wake_read_fd,
             UniqueFd wake_write_fd, uint64_t socket_inode);

  const std::string socket_path_;
  const UniqueFd listen_fd_;
  const UniqueFd wake_read_fd_;  // readable once Close() has been called
  const UniqueFd wake_write_fd_;
  const uint64_t socket_inode_;  // ours to remove only while it is this file
  vcl::Mutex close_mu_;
  bool closed_ GUARDED_BY(close_mu_) = false;
};

// CreateFile on a pipe path: connects as a client and waits up to
// `timeout_ms` (0: kPipeDefaultWaitMs) for the server to take it, which it
// does once it is done with the client before. ERROR_FILE_NOT_FOUND when no
// server listens, ERROR_PIPE_BUSY when it did not take the client in time,
// ERROR_ACCESS_DENIED when it refused the caller, ERROR_BROKEN_PIPE when it
// went away meanwhile. The connection's receive time-out is `timeout_ms`.
std::unique_ptr<PipeConnection> OpenNamedPipe(const std::string& pipe_path, uint32_t timeout_ms);

// CallNamedPipe: connects, writes one message, reads one reply, disconnects.
// `timeout_ms` bounds the wait for the server to take the client (as
// OpenNamedPipe) and, unlike Win32, also the wait for the reply;
// 0 means kPipeDefaultWaitMs.
// A reply longer than `out_size` gives ERROR_MORE_DATA as Read does.
bool CallNamedPipe(const std::string& pipe_path, const void* in, uint32_t in_size, void* out,
                   uint32_t out_size, uint32_t* bytes_read, uint32_t timeout_ms);

// WaitNamedPipe: true when a server listens and its queue of waiting
// clients has room within `timeout_ms` (0: kPipeDefaultWaitMs). False at
// once with ERROR_FILE_NOT_FOUND when nobody listens, ERROR_SEM_TIMEOUT when
// the queue stayed full. The check connects and disconnects at once, so the
// server may see a client that went away without a message.
bool WaitNamedPipe(const std::string& pipe_path, uint32_t timeout_ms);

}  // namespace plat
