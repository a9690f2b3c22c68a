// The control pipe: the pipe thread hands each request to the engine
// thread as a message sent to the engine's window and waits, bounded by the
// engine's clock, for the reply; the commands run on the engine thread,
// which owns the window and its timers.
#include <atomic>

#include "kivlib/kivLogs.h"
#include "kivlib/kivPipes.h"
#include "lib/AppConsts.h"
#include "lib/GwEngine.h"
#include "platform/named_pipe.h"

namespace {

// How long the engine, going away, goes on answering the requests already
// handed over before it stops the pipe.
constexpr uint64_t kPipeDrainMs = 5000;

}  // namespace

// One request on its way: made by the pipe thread, answered by the engine
// thread. Reply and Answered are written under the engine's fPipeLock;
// Finished and Waiter are the window's to signal, also once the engine is
// gone (a message dropped with the window), so they need no engine lock.
struct TGwEngine::TPipeExchange {
  std::string Request;
  std::string Reply;
  bool Answered = false;
  std::atomic<bool> Finished{false};  // handled or dropped by the window
  std::unique_ptr<plat::ClockWaiter> Waiter;  // the pipe thread's
};

void TGwEngine::CreatePipe() {
  Log("Creating control pipe");
  try {
    auto server = std::make_unique<TPipeServer>(".", true, GwOptions->PipeName);
    server->SetOnRequest(
        [this](const std::string& request, std::string& reply) { PipeRequest(request, reply); });
    fPipeServer = std::move(server);
  } catch (const std::exception& e) {
    LogExceptionFmt(e, "Failed to create control pipe", {}, 0, 1);
    // The service goes on without its pipe; the operator learns which one
    // from the log and the error report.
    LogFmt("ERROR: Control pipe \"%s\" (socket \"%s\") not created: %s The service runs without it.",
           {GwOptions->PipeName, plat::PipeSocketPath(PipePath(".", GwOptions->PipeName)), e.what()},
           0, 1);
  }
}

void TGwEngine::WakePipeDrain() {
  if (fPipeDrain != nullptr) fPipeDrain->Wake();
}

// The loop has ended: a request the pipe thread is still waiting on would
// hold it (and so the pipe's stop) until its time-out. New requests are
// refused from here on; the ones in flight are answered by handling the
// sent messages, within a bound. The pipe thread wakes this wait whenever
// it hands a request over or finishes one.
void TGwEngine::StopPipe() {
  if (!fPipeServer) return;
  std::unique_ptr<plat::ClockWaiter> drain = fClock.NewWaiter();
  {
    vcl::MutexLock lock(fPipeLock);
    fPipeClosing = true;
    fPipeDrain = drain.get();
  }
  const uint64_t deadline = fClock.NowMs() + kPipeDrainMs;
  for (;;) {
    plat::MSG msg;
    plat::PeekMessage(msg, plat::PM_NOREMOVE);  // handles what was sent meanwhile
    {
      vcl::MutexLock lock(fPipeLock);
      if (fPipeExchanges.empty()) break;
    }
    if (fClock.NowMs() >= deadline) break;
    drain->WaitUntil(deadline);
  }
  {
    vcl::MutexLock lock(fPipeLock);
    fPipeDrain = nullptr;
  }
  fPipeServer->StopPipe();
  fPipeServer.reset();
}

// Pipe thread. The exchange lives in the engine's table until the wait is
// over, so an answer that comes after the time-out finds nothing and a
// request never outlives its reader.
void TGwEngine::PipeRequest(const std::string& request, std::string& reply) {
  auto exchange = std::make_shared<TPipeExchange>();
  exchange->Request = request;
  exchange->Waiter = fClock.NewWaiter();
  uint64_t id = 0;
  {
    vcl::MutexLock lock(fPipeLock);
    if (fPipeClosing) {
      reply = kPipeClosingReply;
      return;
    }
    id = fNextPipeId++;
    fPipeExchanges[id] = exchange;
  }
  // The window tells when it has handled the request, or dropped it with
  // the window; the engine may be gone by then, so only the exchange is
  // touched.
  const bool queued = plat::SendMessageCallback(
      Handle(), CM_PIPE_REQUEST, static_cast<plat::WPARAM>(id), 0,
      [exchange](uint32_t, plat::LRESULT) {
        exchange->Finished = true;
        exchange->Waiter->Wake();
      });
  if (queued) {
    {
      vcl::MutexLock lock(fPipeLock);
      WakePipeDrain();
    }
    const uint64_t deadline = fClock.NowMs() + kPipeReplyTimeoutMs;
    while (!exchange->Finished && fClock.NowMs() < deadline) exchange->Waiter->WaitUntil(deadline);
  }
  vcl::MutexLock lock(fPipeLock);
  fPipeExchanges.erase(id);
  WakePipeDrain();
  reply = exchange->Answered ? exchange->Reply : kPipeBusyReply;
}

void TGwEngine::CMPipeRequest(plat::WPARAM id) {
  std::shared_ptr<TPipeExchange> exchange;
  bool orphaned = false;
  {
    vcl::MutexLock lock(fPipeLock);
    auto it = fPipeExchanges.find(id);
    if (it == fPipeExchanges.end()) return;  // its reader gave up
    exchange = it->second;
    orphaned = fPipeOrphaned;
  }
  std::string reply = kPipeClosingReply;
  try {
    if (!orphaned) PipeCommand(exchange->Request, reply);
  } catch (...) {
    vcl::MutexLock lock(fPipeLock);
    exchange->Reply = reply;
    exchange->Answered = true;
    throw;
  }
  vcl::MutexLock lock(fPipeLock);
  exchange->Reply = reply;
  exchange->Answered = true;
}
