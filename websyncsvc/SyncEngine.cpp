// The engine's life, its command table, scheduling, start, stop, restart
// and shutdown.
#include <random>

#include "kivlib/kivLogs.h"
#include "kivlib/kivPipes.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "sadata/dBase.h"
#include "vcl/Exception.h"
#include "websyncsvc/SyncMain.h"
#include "websyncsvc/SyncProcBase.h"

namespace {

// 5000 to 19999 ms: engines started together do not all run at once.
int InitialDelayMs() {
  // Seeded once, at the first call; later calls go on with the same sequence. A draw of 0 gives
  // 5000 ms, one of 14999 gives 19999 ms.
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 14999)(generator) + 5000;
}

// The floor for the configured interval: 45000 becomes 60000, and so does zero or a negative
// value.
constexpr int32_t kMinIntervalMs = 60000;

}  // namespace

// DebugDumper and GwOptions must be set before an engine is made. The pipe comes last because
// requests can arrive as soon as it is open. A data module that cannot be created ends the
// construction, whereas a failed pipe is only logged.
TSyncEngine::TSyncEngine(plat::Clock& clock) : fClock(clock) {
  Log("TSyncEngine.Create");
  DebugDumper->FormattedCopies = true;
  DebugDumper->SetSubFolder("sync");
  try {
    fDataModule = std::make_unique<TdmBase>();
  } catch (const std::exception& e) {
    LogFmt("Exception %s with message %s", {vcl::ExceptionClassName(e), OutsideData(e.what())});
    throw;
  }
  CreatePipe();
}

// The pipe goes first, since its thread calls into this object. The processes go before the data
// module they work with, and the queued calls after the objects that may still cancel theirs.
TSyncEngine::~TSyncEngine() {
  Log("TSyncEngine.Destroy");
  StopPipe();
  fPipeServer.reset();
  ClearProcesses();
  fToFree.clear();
  fCalls.clear();
  fDataModule.reset();
}

void TSyncEngine::PostStart() { PostCommand(CM_START, 0); }
void TSyncEngine::PostStop() { PostCommand(CM_STOP, 0); }
void TSyncEngine::RequestShutdown() {
  // Asked for here as well as in CMShutdown, so that mailing hears of it without waiting for the
  // loop to reach the command.
  EMailMessages->RequestStop();
  PostCommand(CM_SHUTDOWN, 0);
}

bool TSyncEngine::HandleCommand(TMessage& message) {
  switch (message.Msg) {
    case CM_START: CMStart(); return true;
    case CM_STOP: CMStop(); return true;
    case CM_SHUTDOWN: CMShutdown(); return true;
    case CM_SYNC_START: CMSyncStart(); return true;
    case CM_SYNC_DONE: CMSyncDone(); return true;
    case CM_PROC_RUN: CMProcRun(); return true;
    case CM_PROC_NEXT: CMProcNext(); return true;
    case CM_RESTART: CMRestart(); return true;
    case CM_FREE_OBJECT: CMFreeObject(message.WParam); return true;
    case CM_CALLBACK: CMCallback(); return true;
    case CM_ABORT: AbortCurrent(); return true;
    case CM_LOG_DUMP: CMLogDump(); return true;
    case CM_PIPE_REQUEST: CMPipeRequest(message.WParam); return true;
    default: return false;
  }
}

// Busy also covers a finished sync whose process objects are not all released; emptied slots in
// the list do not count.
bool TSyncEngine::IsBusy() const {
  if (!fSyncFinished) return true;
  for (const auto& process : fProcesses)
    if (process) return true;
  return false;
}

bool TSyncEngine::IsManualMode() const { return GwOptions->ManualMode; }

void TSyncEngine::SetManualMode(bool) { Log("Cannot set manual mode option"); }

std::string TSyncEngine::ModeLine() const {
  return std::string("Mode: ") + (IsManualMode() ? "Manual" : "Automatic");
}

void TSyncEngine::ScheduleNextSync() {
  Log("Setting next sync time");
  if (IsManualMode()) {
    Log("working in Manual mode");
    return;
  }
  if (!fActive) {
    Log("not active");
    return;
  }
  int32_t delay = 0;
  // An empty fLastResult means no run has left a result yet, so the random start delay applies
  // instead of the interval.
  if (fLastResult.empty()) {
    Log("Initial scheduling");
    delay = InitialDelayMs();
  } else {
    LogFmt("last time was %s (%s)", {DateTimeToSyncText(fLastSuccessTime), fLastResult});
    delay = GwOptions->SyncInterval;
    if (delay < kMinIntervalMs) {
      LogFmt("Too small interval %d ms specified, 1 minute will be used", {delay});
      delay = kMinIntervalMs;
    }
  }
  LogFmt("Scheduling sync process delay = %d ms", {delay});
  PostCommand(CM_SYNC_START, delay);
}

// Checks neither the mode nor fActive, so a run can be asked for by hand in manual mode or on a
// stopped engine. While a sync is unfinished the call does nothing.
void TSyncEngine::StartSyncNow() {
  if (!fSyncFinished) return;
  PostCommand(CM_SYNC_START, 500);
}

void TSyncEngine::CMStart() {
  Log("TSyncEngine.CMStart");
  // Must be set before scheduling, which otherwise stops at "not active".
  fActive = true;
  ScheduleNextSync();
}

void TSyncEngine::CMStop() {
  fActive = false;
  if (fShutdownRequested && !IsBusy()) {
    Log("Posting WM_QUIT");
    PostCommand(plat::WM_QUIT, 0);
  }
}

// Repeats itself every 5 seconds until the engine is both stopped and idle, then starts it 3
// seconds later. A shutdown request ends the cycle, as nothing is posted then.
void TSyncEngine::CMRestart() {
  Log("__ Restarting engine");
  if (fShutdownRequested) {
    Log("Shutdown in progress...");
  } else if (IsBusy() || fActive) {
    Log("__ Engine active or busy, wait 5 seconds");
    PostStop();
    PostCommand(CM_RESTART, 5000);
  } else {
    Log("__ Engine not active, statring in 3 second");
    PostCommand(CM_START, 3000);
  }
}

void TSyncEngine::CMShutdown() {
  // What is not mailed yet stays in the outbox for the next start.
  EMailMessages->RequestStop();
  // The stop is only posted, so CMStop runs after fShutdownRequested is set below and can post
  // WM_QUIT if the engine is idle.
  if (fActive) PostStop();
  // A second request does not wait for the processes: it aborts the current request and posts
  // WM_QUIT whether or not the engine is busy.
  if (fShutdownRequested) {
    Log("Repeat shutdown request received. KILLING ALL");
    if (TSyncProcBase* process = CurrentProcess()) process->AbortRequest();
    PostCommand(plat::WM_QUIT, 0);
    PostStop();
    return;
  }
  fShutdownRequested = true;
  if (IsBusy())
    Log("WARNING: Unable to shutdown while processes active. Shutdown sheduled after process "
        "completion");
}

// Null when the index is outside the list or the slot has been emptied, so callers must check.
TSyncProcBase* TSyncEngine::CurrentProcess() const {
  if (fProcIndex < 0 || fProcIndex >= static_cast<int32_t>(fProcesses.size())) return nullptr;
  return fProcesses[fProcIndex].get();
}

void TSyncEngine::AbortCurrent() {
  Log("Aborting...");
  if (TSyncProcBase* process = CurrentProcess()) process->AbortRequest();
}

void TSyncEngine::CMLogDump() {
  Log("CREATING LOG DUMP and sending queued messages");
  EMailMessages->SendAll();
}

// Never null between construction and destruction, because the constructor throws when the module
// cannot be made.
TdmBase& TSyncEngine::DataModule() { return *fDataModule; }
