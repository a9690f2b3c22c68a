/*
 * Serves a named pipe from one thread and gives clients PipeCall to talk to such a pipe. Execute
 * waits until CreatePipe has set fPipe, accepts one client at a time and lets ServeOne read a
 * record, get the reply bytes from Answer and write them back. The pipe, the handler, the current
 * connection and fTerminated are shared under fLock. StopPipe sends a control record through the
 * pipe to bring the thread out of Accept, cuts off a client still being served and waits for
 * fStopped.
 */
#include "kivlib/kivPipes.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "kivlib/kivLogs.h"
#include "kivlib/kivNTUtils.h"
#include "platform/last_error.h"
#include "platform/named_pipe.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

namespace {

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A client that never sends must not hold up a stop for long.
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr auto kIdleWait = std::chrono::milliseconds(250);
constexpr auto kRetryWait = std::chrono::milliseconds(50);
constexpr uint32_t kStopCallTimeoutMs = 100;
constexpr uint32_t kExistsWaitMs = 100;

}  // namespace

std::string TPipeRecord::Encode() const {
  // Both head fields come from the cut length, so they agree with the bytes sent: "OK" plus a NUL
  // gives Len 3 and Size 15.
  const uint32_t len = static_cast<uint32_t>(std::min<size_t>(Text.size(), kPipeTextSize));
  std::string out;
  out.reserve(kPipeHeadSize + len);
  PutLe32(out, len + kPipeHeadSize);
  PutLe32(out, Kind);  // the other three bytes of Kind are 0
  PutLe32(out, len);
  out.append(Text, 0, len);
  return out;
}

TPipeRecord TPipeRecord::Decode(const uint8_t* data, uint32_t size) {
  TPipeRecord record;
  if (size < kPipeHeadSize) return record;
  record.Kind = data[4];
  // Read as signed, so that a Len such as 0xFFFFFFFF becomes -1 and counts as 0 below.
  const int32_t len = static_cast<int32_t>(GetLe32(data + 8));
  size_t n = std::min<size_t>(size - kPipeHeadSize, kPipeTextSize);
  n = std::min<size_t>(n, static_cast<size_t>(std::max(len, 0)));
  const uint8_t* text = data + kPipeHeadSize;
  const void* nul = std::memchr(text, 0, n);
  if (nul) n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text);
  record.Text.assign(reinterpret_cast<const char*>(text), n);
  return record;
}

bool TPipeRecord::DecodeReply(const uint8_t* data, uint32_t size, TPipeRecord* reply,
                              std::string* fault) {
  // Checked first, because the head reads and the subtraction of kPipeHeadSize below need at least
  // 12 bytes.
  if (size < kPipeHeadSize) {
    *fault = vcl::Format("reply of %d bytes is shorter than a record head (%d bytes)",
                         {static_cast<long long>(size), static_cast<long long>(kPipeHeadSize)});
    return false;
  }
  const uint32_t stated_size = GetLe32(data);
  const uint32_t len = GetLe32(data + 8);
  if (stated_size != size) {
    *fault = vcl::Format("reply states Size %u but %u bytes came", {stated_size, size});
  } else if (len > kPipeTextSize) {
    *fault = vcl::Format("reply states Len %u, more than a record's text (%u bytes)", {len, kPipeTextSize});
  } else if (len != size - kPipeHeadSize) {
    *fault = vcl::Format("reply states Len %u but %u text bytes came", {len, size - kPipeHeadSize});
  } else {
    *reply = Decode(data, size);
    return true;
  }
  return false;
}

std::string PipePath(const std::string& server, const std::string& name) {
  return vcl::Format("\\\\%s\\pipe\\%s", {server.empty() ? std::string(".") : server, name});
}

TPipeServer::TPipeServer(const std::string& server, bool create_now, const std::string& pipe_name)
    : fPath(PipePath(server, pipe_name)) {
  if (!create_now) return;
  // CreatePipe goes first: if it raises, no thread is running yet, and destroying a joinable
  // std::thread would end the program.
  CreatePipe();
  Start();
}

TPipeServer::~TPipeServer() {
  if (CurrentPipe()) StopPipe();
  {
    vcl::MutexLock lock(fLock);
    // Without a pipe StopPipe is skipped, so the idle thread is told to end here; the join must
    // finish before the members it uses go away.
    fTerminated = true;
  }
  fWake.NotifyAll();
  if (fThread.joinable()) fThread.join();
}

void TPipeServer::CreatePipe() {
  MakePipeSecurity(true);
  if (plat::WaitNamedPipe(fPath, kExistsWaitMs))
    throw vcl::Exception("Requested PIPE exists already.");
  std::shared_ptr<plat::PipeServer> server = plat::PipeServer::Create(fPath);
  if (!server) throw vcl::Exception("Could not create PIPE.");
  {
    vcl::MutexLock lock(fLock);
    fPipe = std::move(server);
  }
  fWake.NotifyAll();
}

void TPipeServer::Start() {
  // A thread that has ended stays joinable until the destructor joins it, and fTerminated never
  // goes back to false, so a stopped server does not serve again.
  if (fThread.joinable()) return;
  fStopped = false;
  fThread = std::thread([this] { Execute(); });
}

void TPipeServer::SetOnRequest(TRequestEvent handler) {
  vcl::MutexLock lock(fLock);
  fOnRequest = std::move(handler);
}

TPipeServer::TRequestEvent TPipeServer::RequestHandler() {
  vcl::MutexLock lock(fLock);
  // Returns a copy, so the handler runs without fLock and can be replaced meanwhile.
  return fOnRequest;
}

std::shared_ptr<plat::PipeServer> TPipeServer::CurrentPipe() {
  vcl::MutexLock lock(fLock);
  return fPipe;
}

bool TPipeServer::SetCurrentConnection(plat::PipeConnection* connection) {
  // Storing the pointer and testing fTerminated under one lock leaves no gap: either StopPipe
  // finds the connection and cancels it, or the caller learns that it must not serve.
  vcl::MutexLock lock(fLock);
  fConnection = connection;
  return !fTerminated;
}

void TPipeServer::Execute() {
  fStopped = false;
  for (;;) {
    std::shared_ptr<plat::PipeServer> pipe;
    {
      vcl::MutexLock lock(fLock);
      if (fTerminated) break;
      if (!fPipe) {
        fWake.WaitFor(lock, kIdleWait, [this]() REQUIRES(fLock) { return fTerminated || fPipe; });
        continue;
      }
      pipe = fPipe;
    }
    // Accept may block, so it runs without fLock; the local shared_ptr keeps the pipe object alive
    // if StopPipe drops fPipe meanwhile.
    std::unique_ptr<plat::PipeConnection> connection = pipe->Accept();
    if (!connection) {
      vcl::MutexLock lock(fLock);
      fWake.WaitFor(lock, kRetryWait, [this]() REQUIRES(fLock) { return fTerminated; });
      continue;
    }
    connection->SetReceiveTimeout(ReceiveTimeoutMs);
    // A client taken while StopPipe ran would not be cut off by it.
    if (!SetCurrentConnection(connection.get())) {
      SetCurrentConnection(nullptr);
      continue;
    }
    try {
      ServeOne(*connection);
    } catch (const std::exception& e) {
      LogExceptionFmt(e, "Pipe request failed", {}, 0, 1);
    } catch (...) {
      Log("Pipe request failed", 0, 1);
    }
    // The pointer must be cleared before this pass ends and destroys the connection, or StopPipe
    // could cancel a dead object.
    SetCurrentConnection(nullptr);
  }
  {
    // fStopped is atomic, yet it is set under fLock: otherwise it could change between StopPipe's
    // test and its sleep, and the wake-up would be missed.
    vcl::MutexLock lock(fLock);
    fStopped = true;
  }
  fWake.NotifyAll();
}

void TPipeServer::ServeOne(plat::PipeConnection& connection) {
  // A fresh zeroed record for every read, so nothing of an earlier request
  // can show through a short one.
  uint8_t buffer[kPipeRecordSize] = {};
  uint32_t received = 0;
  connection.Read(buffer, sizeof(buffer), &received);
  if (received == 0) return;  // the client went away without a word
  const std::string bytes = Answer(buffer, received);
  connection.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
}

std::string TPipeServer::Answer(const uint8_t* data, uint32_t size) {
  const TPipeRecord request = TPipeRecord::Decode(data, std::min(size, kPipeRecordSize));
  TPipeRecord reply;
  reply.Kind = kPipeKindRequest;
  // Decode drops the NUL that StopPipe appends, so the texts match; the path in the text ties the
  // stop to this pipe.
  if (request.Kind == kPipeKindControl && request.Text == "shutdown pipe " + fPath) {
    reply.Kind = kPipeKindControl;
    reply.Text.assign("OK\0", 3);
    vcl::MutexLock lock(fLock);
    fTerminated = true;
  } else if (TRequestEvent handler = RequestHandler();
             request.Kind == kPipeKindRequest && handler) {
    handler(request.Text, reply.Text);
  } else {
    reply.Text = "Not implemented";
  }
  return reply.Encode();
}

// Not to be called on the pipe thread, for example from the request handler: it would wait the
// full 5 s for its own loop to end.
void TPipeServer::StopPipe() {
  std::shared_ptr<plat::PipeServer> pipe = CurrentPipe();
  if (!pipe) return;
  TPipeRecord stop;
  stop.Kind = kPipeKindControl;
  stop.Text = "shutdown pipe " + fPath;
  stop.Text += '\0';
  TPipeRecord answer;
  // The result is ignored: while the thread is busy with a client the call may fail, and the steps
  // below still end the loop.
  PipeCall(fPath, stop, kStopCallTimeoutMs, answer);
  {
    vcl::MutexLock lock(fLock);
    fPipe.reset();
    // Without its pipe the thread has nothing left to serve; a client that
    // holds it up is cut off.
    fTerminated = true;
    // Cancel runs under fLock, which the thread needs to clear fConnection before the object dies.
    if (fConnection) fConnection->Cancel();
  }
  pipe->Close();
  fWake.NotifyAll();
  vcl::MutexLock lock(fLock);
  // fStopped starts as true, so a server whose thread was never started does not wait here.
  fWake.WaitFor(lock, kStopWait, [this] { return fStopped.load(); });
}

bool PipeCall(const std::string& pipe_path, const TPipeRecord& request, uint32_t timeout_ms,
              TPipeRecord& reply, std::string* fault) {
  const std::string bytes = request.Encode();
  uint8_t buffer[kPipeRecordSize] = {};
  uint32_t received = 0;
  std::string problem;
  if (!plat::CallNamedPipe(pipe_path, bytes.data(), static_cast<uint32_t>(bytes.size()), buffer,
                           sizeof(buffer), &received, timeout_ms)) {
    // Other errors leave the last error and *fault as they are; an overlong reply is reported like
    // a malformed one.
    if (plat::GetLastError() != plat::ERROR_MORE_DATA) return false;
    problem = vcl::Format("reply is longer than a record (%u bytes)", {kPipeRecordSize});
  } else if (TPipeRecord::DecodeReply(buffer, received, &reply, &problem)) {
    return true;
  }
  if (fault) *fault = problem;
  // Set last, so that copying the fault text cannot change it.
  plat::SetLastError(plat::ERROR_INVALID_DATA);
  return false;
}
