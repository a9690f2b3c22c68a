// TPipeServer: the control pipe. A thread serves one named pipe, one request
// record and one reply record per connection, and hands every request to
// the owner's request handler (OnRequest).
//
// Record (request and reply alike), little-endian, 8108 bytes of which
// 12 + Len are sent: Size (Len + 12), Kind (only the first byte counts:
// 0 control, 1 request or reply), Len, then 8096 bytes of text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "vcl/CondVar.h"

namespace plat {
class PipeServer;
class PipeConnection;
}  // namespace plat

constexpr uint32_t kPipeHeadSize = 12;
constexpr uint32_t kPipeTextSize = 8096;
constexpr uint32_t kPipeRecordSize = kPipeHeadSize + kPipeTextSize;  // 8108

constexpr uint8_t kPipeKindControl = 0;
constexpr uint8_t kPipeKindRequest = 1;

// One record as it travels.
struct TPipeRecord {
  uint8_t Kind = 0;
  std::string Text;  // at most kPipeTextSize bytes are sent

  // The bytes to send: the head and the text, the text cut to 8096 bytes.
  std::string Encode() const;
  // Reads `size` received bytes of a request, leniently. The text ends at
  // the first NUL, at Len, at the bytes received or at 8096, whichever comes
  // first; a record shorter than its head reads as Kind 0 with no text.
  static TPipeRecord Decode(const uint8_t* data, uint32_t size);
  // Reads `size` received bytes of a reply, strictly: false, with what is
  // wrong in *fault, unless there is a whole head, Size is the number of
  // bytes received, Len is Size - 12 and at most 8096. The text is then
  // read as Decode reads it.
  static bool DecodeReply(const uint8_t* data, uint32_t size, TPipeRecord* reply, std::string* fault);
};

// The pipe path for a pipe name: "\\<server>\pipe\<name>", server "." when
// `server` is empty.
std::string PipePath(const std::string& server, const std::string& name);

class TPipeServer {
 public:
  // Called on the pipe thread for every request; fills `reply`.
  using TRequestEvent = std::function<void(const std::string& request, std::string& reply)>;

  // Builds the pipe path; with `create_now` creates the pipe (raising its
  // errors) and starts the thread, else the thread waits for Start().
  TPipeServer(const std::string& server, bool create_now, const std::string& pipe_name);
  // StopPipe when the pipe exists, then ends the thread.
  ~TPipeServer();
  TPipeServer(const TPipeServer&) = delete;
  TPipeServer& operator=(const TPipeServer&) = delete;

  // The request handler (OnRequest). May be set while the thread runs: a
  // request that arrives before it is set is answered "Not implemented".
  void SetOnRequest(TRequestEvent handler);
  // How long a connected client may take to send its request; a silent
  // client holds the pipe no longer than this. Any thread may set it; the
  // pipe thread reads it each time it takes a client.
  std::atomic<uint32_t> ReceiveTimeoutMs{5000};

  // Creates the server end. Raises "Requested PIPE exists already." when
  // another server serves the name, "Could not create PIPE." on failure.
  void CreatePipe();
  // Starts the thread of a server constructed without `create_now`.
  void Start();
  // Asks the thread to stop through the pipe itself, closes the pipe and
  // waits at most 5 s for the thread to finish its loop.
  void StopPipe();

  const std::string& PipePathName() const { return fPath; }
  bool Stopped() const { return fStopped; }

  // The reply bytes for the `size` bytes of one request received (at most
  // one record's worth): what the pipe thread sends a client. Calls the
  // request handler; a stop request marks the thread as terminating.
  std::string Answer(const uint8_t* data, uint32_t size);

 private:
  void Execute();
  void ServeOne(plat::PipeConnection& connection);
  TRequestEvent RequestHandler();
  std::shared_ptr<plat::PipeServer> CurrentPipe();
  // Registers the client being served, so that StopPipe can cut it off;
  // false once StopPipe has begun, when it must not be served at all.
  bool SetCurrentConnection(plat::PipeConnection* connection);

  const std::string fPath;
  vcl::Mutex fLock;
  TRequestEvent fOnRequest GUARDED_BY(fLock);
  std::shared_ptr<plat::PipeServer> fPipe GUARDED_BY(fLock);      // none when not created
  plat::PipeConnection* fConnection GUARDED_BY(fLock) = nullptr;  // the client being served
  bool fTerminated GUARDED_BY(fLock) = false;
  vcl::CondVar fWake;
  std::atomic<bool> fStopped{true};
  std::thread fThread;
};

// Sends one record to a pipe and reads the reply (a client of the control
// pipe). False with the thread's last error when the exchange fails; a
// reply that is not a well-formed record (TPipeRecord::DecodeReply, or
// longer than a record) fails with ERROR_INVALID_DATA, and *fault (when
// given) says what is wrong with it.
bool PipeCall(const std::string& pipe_path, const TPipeRecord& request, uint32_t timeout_ms,
              TPipeRecord& reply, std::string* fault = nullptr);
