// TSyncEngine: the synchronisation gateway's engine (TGwEngine,
// lib/GwEngine.h, with its commands, scheduling, shutdown and control pipe).
// It runs the processes of the synchronisation configuration one after
// another, answers the control pipe's commands and logs progress. Every
// step is a numbered command of the hidden window; a step never calls the
// next one, it posts it.
//
// Threads: everything runs on the thread that constructed the engine and
// runs its loop, except what TGwEngine allows from other threads.
//
// Uses the process-wide GwOptions, EMailMessages and DebugDumper, which must
// exist while the engine does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/GwEngine.h"
#include "platform/clock.h"
#include "websyncsvc/SyncHost.h"

class TdmBase;
class TSyncProcBase;

class TSyncEngine : public TGwEngine, public TSyncHost {
 public:
  // Creates the data module (its exception ends the construction) and the
  // control pipe named by the option "pipe" (without one when that fails).
  // `clock` times the progress lines and the pipe hand-over; it must
  // outlive the engine. `random` draws the first run's delay (TGwEngine).
  explicit TSyncEngine(plat::Clock& clock = plat::MessageClock(), TRandomSource random = {});
  ~TSyncEngine() override;

  // Arms CM_SYNC_START after 500 ms; only when no run is busy.
  void StartSyncNow();
  void PostFreeObject(TSyncProcBase* process);
  // The control pipe's commands: the reply lines joined with CR LF.
  void PipeCommand(const std::string& request, std::string& reply) override;

  // TSyncHost
  void QueueCall(const void* owner, std::function<void()> step) override;
  void CancelCalls(const void* owner) override;
  TdmBase& DataModule() override;
  void ReportProgress(TProgressSender sender) override;

 private:
  // TGwEngine's hooks.
  void CMSyncStart() override;
  void CMProcRun() override;
  void CMSyncDone() override;
  bool HandleRunCommand(TMessage& message) override;
  bool HoldsProcesses() const override;
  // "last time was <last success> (<last result>)".
  void LogLastRun() override;
  // The HTTP request of the running process.
  void AbortRunningRequest() override;

  void BeginRun();
  void RecoverOutbox();
  void CMProcNext();
  void EndRun();
  void CMFreeObject(plat::WPARAM object);
  void CMCallback();
  void ProcessDone(TSyncProcBase& sender);
  bool LoadSyncConfig();
  void ClearProcesses();
  TSyncProcBase* CurrentProcess() const;
  // Ends the running run as failed after `error` in one of its steps.
  void FailRun(const std::exception& error);
  // Posts (or arms) CM_SYNC_DONE once per run.
  void PostSyncDone(int delay_ms);
  std::string ModeLine() const;

  // The engine thread's, as all of TGwEngine's state; fDataModule comes
  // first in the engines' order but lives here, as the data module builds
  // on lib/.
  std::unique_ptr<TdmBase> fDataModule;
  std::vector<std::unique_ptr<TSyncProcBase>> fProcesses;
  std::string fLastProgressText;
  uint32_t fLastProgressTick = 0;
  bool fSyncDonePosted = false;

  // Finished processes waiting for their CM_FREE_OBJECT.
  std::vector<std::unique_ptr<TSyncProcBase>> fToFree;
  // Queued steps, oldest first; one CM_CALLBACK is posted per step.
  std::deque<std::pair<const void*, std::function<void()>>> fCalls;
};

// The unit start of SyncMain: logs "Initializing email alerter" and
// registers RouteLogLine as a log listener.
void InitializeSyncMain();
// The log listener: RouteReportLine (lib/GwEngine.h) with "Exception"
// lines only for the debug report.
void RouteLogLine(const std::string& line, const std::string& own);

// The service hooks (SyncMainService.cpp, over lib/GwEngineService.h): the run
// hook creates the engine, runs its loop and frees it; the stop and
// shutdown hooks ask it to shut down.
void ServiceStart();
void ServiceStop();
void ServiceShutdown();
