// TSyncEngine: the synchronisation gateway's engine. It runs on the service
// thread: schedules runs, runs the processes of the synchronisation
// configuration one after another, answers the control pipe and turns log
// lines into mail reports. Every step is a numbered command of the hidden
// window; a step never calls the next one, it posts it.
//
// Threads: everything runs on the thread that constructed the engine and
// runs its loop, except PostStart, PostStop and RequestShutdown (any
// thread) and the pipe's request hand-over (the pipe thread sends each
// request to the window and waits for the reply).
//
// Uses the process-wide GwOptions, EMailMessages and DebugDumper, which must
// exist while the engine does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kivlib/kivBaseCommandProc.h"
#include "platform/clock.h"
#include "vcl/DateTime.h"
#include "websyncsvc/SyncHost.h"

class TdmBase;
class TPipeServer;
class TSyncProcBase;

enum : uint32_t {
  CM_START = 1124,
  CM_STOP = 1125,
  CM_SHUTDOWN = 1126,
  CM_SYNC_START = 1127,
  CM_SYNC_DONE = 1128,
  CM_PROC_RUN = 1129,
  CM_PROC_NEXT = 1130,
  CM_RESTART = 1131,
  CM_FREE_OBJECT = 1132,
  CM_CALLBACK = 1133,
  CM_ABORT = 1134,
  CM_LOG_DUMP = 1244,
  // A control pipe request sent by the pipe thread; WParam is the id of
  // the request in the engine's pending pipe exchanges.
  CM_PIPE_REQUEST = 1245,
};

class TSyncEngine : public TBaseCommandProc, public TSyncHost {
 public:
  // How long the pipe thread waits for the engine thread to answer one
  // request; a step that holds the loop longer (a long SQL statement) gets
  // the client kPipeBusyReply.
  static constexpr uint32_t kPipeReplyTimeoutMs = 30000;
  static constexpr const char* kPipeBusyReply = "Engine busy, no reply in time";
  // The reply once the engine is going away.
  static constexpr const char* kPipeClosingReply = "Engine shutting down";

  // Creates the data module (its exception ends the construction) and the
  // control pipe named by the option "pipe" (without one when that fails).
  // `clock` times the progress lines; it must outlive the engine.
  explicit TSyncEngine(plat::Clock& clock = plat::MessageClock());
  ~TSyncEngine() override;

  // Post CM_START, CM_STOP, CM_SHUTDOWN now; any thread. RequestShutdown
  // also stops the mailing at once (EMailMessages->RequestStop), so a mail
  // phase under way ends between two mails.
  void PostStart();
  void PostStop();
  void RequestShutdown();

  // A run is going: from its CM_SYNC_START to the end of its CM_SYNC_DONE,
  // or a process is still held.
  bool IsBusy() const;
  // The option "manual".
  bool IsManualMode() const;
  // The mode comes from the options file only: logs "Cannot set manual mode
  // option" and changes nothing.
  void SetManualMode(bool value);
  void ScheduleNextSync();
  // Arms CM_SYNC_START after 500 ms; only when no run is busy.
  void StartSyncNow();
  void PostFreeObject(TSyncProcBase* process);
  void AbortCurrent();
  // The control pipe's request handler, on the engine thread: the reply
  // lines joined with CR LF.
  void PipeCommand(const std::string& request, std::string& reply);

  // TSyncHost
  void QueueCall(const void* owner, std::function<void()> step) override;
  void CancelCalls(const void* owner) override;
  TdmBase& DataModule() override;
  void ReportProgress(TProgressSender sender) override;

  // "" before the first run's end, else "Success" or "Failed", a blank and
  // the end time.
  const std::string& LastResult() const { return fLastResult; }
  bool HasPipe() const { return fPipeServer != nullptr; }

 protected:
  bool HandleCommand(TMessage& message) override;

 private:
  void CMStart();
  void CMStop();
  void CMShutdown();
  void CMRestart();
  void CMSyncStart();
  void BeginRun();
  void RecoverOutbox();
  void CMProcRun();
  void CMProcNext();
  void CMSyncDone();
  void EndRun();
  void CMFreeObject(plat::WPARAM object);
  void CMCallback();
  void CMLogDump();
  void ProcessDone(TSyncProcBase& sender);
  bool LoadSyncConfig();
  void ClearProcesses();
  TSyncProcBase* CurrentProcess() const;
  // Ends the running run as failed after `error` in one of its steps.
  void FailRun(const std::exception& error);
  // Posts (or arms) CM_SYNC_DONE once per run.
  void PostSyncDone(int delay_ms);
  std::string ModeLine() const;

  // The pipe hand-over (SyncEnginePipe.cpp).
  void CreatePipe();
  void StopPipe();
  void PipeRequest(const std::string& request, std::string& reply);
  void CMPipeRequest(plat::WPARAM id);

  struct TPipeExchange {
    std::string Request;
    std::string Reply;
    bool Answered = false;
  };

  plat::Clock& fClock;
  std::unique_ptr<TdmBase> fDataModule;
  bool fActive = false;
  bool fSyncFinished = true;
  bool fShutdownRequested = false;
  std::unique_ptr<TPipeServer> fPipeServer;
  std::string fLastResult;
  vcl::TDateTime fLastSuccessTime = 0;
  int32_t fProcIndex = -1;
  std::vector<std::unique_ptr<TSyncProcBase>> fProcesses;
  std::string fLastProgressText;
  uint32_t fLastProgressTick = 0;
  bool fSyncResult = false;
  bool fSyncDonePosted = false;

  // Finished processes waiting for their CM_FREE_OBJECT.
  std::vector<std::unique_ptr<TSyncProcBase>> fToFree;
  // Queued steps, oldest first; one CM_CALLBACK is posted per step.
  std::deque<std::pair<const void*, std::function<void()>>> fCalls;

  std::mutex fPipeLock;  // guards the three below (pipe and engine thread)
  bool fPipeClosing = false;
  uint64_t fNextPipeId = 1;
  std::map<uint64_t, std::shared_ptr<TPipeExchange>> fPipeExchanges;
};

// The unit start of SyncMain: logs "Initializing email alerter" and
// registers RouteLogLine as a log listener.
void InitializeSyncMain();
// The log listener: a line whose own text (`own`, outside data left out)
// holds "Exception" goes to the debug report; else one whose own text holds
// "ERROR: ", "ERROR LOG: " or "MAIL: " to the error report. The report gets
// the line as written. Nothing without EMailMessages.
void RouteLogLine(const std::string& line, const std::string& own);

// The service hooks (SyncService.cpp): the run hook creates the engine,
// runs its loop and frees it; the stop and shutdown hooks ask it to shut
// down.
void ServiceStart();
void ServiceStop();
void ServiceShutdown();
