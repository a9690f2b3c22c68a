// The control pipe: the pipe thread hands each request to the engine
// thread as a sent window message and waits, bounded, for the reply; the
// commands run on the engine thread, which owns the window and its timers.
#include <chrono>
#include <thread>

#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivPipes.h"
#include "lib/AppConsts.h"
#include "platform/named_pipe.h"
#include "vcl/Exception.h"
#include "websyncsvc/SyncMain.h"

namespace {

const char kCrLf[] = "\r\n";

void AddLine(std::string& reply, const std::string& line) {
  if (!reply.empty()) reply += kCrLf;
  reply += line;
}

}  // namespace

void TSyncEngine::CreatePipe() {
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

// The loop has ended: a request the pipe thread is still waiting on would
// hold it (and so the pipe's stop) until its time-out. New requests are
// refused from here on; the ones in flight are answered by handling the
// sent messages, within a bound.
void TSyncEngine::StopPipe() {
  if (!fPipeServer) return;
  {
    std::lock_guard<std::mutex> lock(fPipeLock);
    fPipeClosing = true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(fPipeLock);
      if (fPipeExchanges.empty()) break;
    }
    plat::MSG msg;
    plat::PeekMessage(msg, plat::PM_NOREMOVE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fPipeServer->StopPipe();
}

// Pipe thread. The exchange lives in the engine's table until the wait is
// over, so an answer that comes after the time-out finds nothing and a
// request never outlives its reader.
void TSyncEngine::PipeRequest(const std::string& request, std::string& reply) {
  auto exchange = std::make_shared<TPipeExchange>();
  exchange->Request = request;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(fPipeLock);
    if (fPipeClosing) {
      reply = kPipeClosingReply;
      return;
    }
    id = fNextPipeId++;
    fPipeExchanges[id] = exchange;
  }
  plat::LRESULT result = 0;
  const bool sent = plat::SendMessageTimeout(Handle(), CM_PIPE_REQUEST, static_cast<plat::WPARAM>(id),
                                             0, plat::SMTO_BLOCK, kPipeReplyTimeoutMs, &result);
  std::lock_guard<std::mutex> lock(fPipeLock);
  fPipeExchanges.erase(id);
  if (sent && exchange->Answered)
    reply = exchange->Reply;
  else
    reply = kPipeBusyReply;
}

void TSyncEngine::CMPipeRequest(plat::WPARAM id) {
  std::shared_ptr<TPipeExchange> exchange;
  {
    std::lock_guard<std::mutex> lock(fPipeLock);
    auto it = fPipeExchanges.find(id);
    if (it == fPipeExchanges.end()) return;  // its reader gave up
    exchange = it->second;
  }
  std::string reply;
  try {
    PipeCommand(exchange->Request, reply);
  } catch (...) {
    std::lock_guard<std::mutex> lock(fPipeLock);
    exchange->Reply = reply;
    exchange->Answered = true;
    throw;
  }
  std::lock_guard<std::mutex> lock(fPipeLock);
  exchange->Reply = reply;
  exchange->Answered = true;
}

void TSyncEngine::PipeCommand(const std::string& request, std::string& reply) {
  reply.clear();
  LogFmt("PIPE command \"%s\"", {request}, +1);
  try {
    if (request == "start sync") {
      if (IsBusy()) {
        AddLine(reply, "Sync process currently running");
        AddLine(reply, "Please try again a bit later");
      } else {
        AddLine(reply, "Starting sync process");
        StartSyncNow();
      }
    } else if (request == "status") {
      AddLine(reply, std::string("Sync process: ") + (IsBusy() ? "Running   " : "Not active") +
                         ", Last execution: " + fLastResult);
      AddLine(reply, ModeLine());
    } else if (request == "shutdown") {
      AddLine(reply, "Shutdown initiated");
      PostCommand(CM_SHUTDOWN, 10);
    } else if (request == "version") {
      AddLine(reply, vcl::Format("Version %s", {FileVersionInfo.FileVersion}));
    } else if (request == "test email") {
      AddLine(reply, "Trying to send alert emails");
      const std::string text =
          "Hello everybody\r\nThis email was sent by gateway only for testing purposes\r\n"
          "Thank you for your patience";
      EMailMessages->AddDebug(text);
      EMailMessages->AddErrorMessage(text);
      AddLine(reply, "Sending...");
      AddLine(reply, EMailMessages->SendAll() ? "Sent" : "Failed to send");
    } else if (request == "set manual mode" || request == "set automatic mode") {
      // The mode comes from the options file only: say so, and which mode
      // holds, rather than claim a change that did not happen.
      const bool manual = request == "set manual mode";
      SetManualMode(manual);
      // Asking for automatic runs arms the next one from now, as an idle
      // engine would after a run; in manual mode that arms nothing.
      if (!manual && !IsBusy()) ScheduleNextSync();
      AddLine(reply, "Cannot set manual mode option");
      AddLine(reply, ModeLine());
    } else {
      AddLine(reply, "unknown command");
    }
  } catch (...) {
    LogFmt("PIPE command \"%s\" finished \"%s\"", {request, reply}, -1);
    throw;
  }
  LogFmt("PIPE command \"%s\" finished \"%s\"", {request, reply}, -1);
}
