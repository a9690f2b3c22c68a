// The engine's life, its command table, scheduling, start, stop, restart
// and shutdown, and what every run does at its start and end.
#include "lib/GwEngine.h"

#include <random>

#include "kivlib/kivPipes.h"
#include "lib/AppConsts.h"

namespace {

// The first run comes 5000 to 19999 ms after the start, so that engines
// started together do not all run at once.
constexpr int kFirstDelayMinMs = 5000;
constexpr int kFirstDelayDraws = 15000;

// The distribution includes both ends, hence count - 1; count must be at least 1. The generator is
// thread_local, so it is seeded once per thread and needs no lock.
int DrawFromSystem(int count) {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, count - 1)(generator);
}

}  // namespace

TGwEngine::TGwEngine(std::string class_name, plat::Clock& clock, TRandomSource random)
    : fClassName(std::move(class_name)),
      fClock(clock),
      fRandom(random ? std::move(random) : TRandomSource(DrawFromSystem)) {
  // Reads fClassName, since the parameter was moved from in the initializer list.
  Log(fClassName + ".Create");
}

TGwEngine::~TGwEngine() {
  // The derived engine is gone: what is still in flight gets the closing
  // reply. BeginDestroy has done this already unless the derived
  // destructor left it out.
  {
    // Set before StopPipe, because PipeCommand is pure virtual here and can no longer reach a
    // derived engine. The inner scope frees the lock before StopPipe runs.
    vcl::MutexLock lock(fPipeLock);
    fPipeOrphaned = true;
  }
  StopPipe();
}

// Must run while the derived engine is still whole, since requests in flight may still need its
// PipeCommand.
void TGwEngine::BeginDestroy() {
  Log(fClassName + ".Destroy");
  StopPipe();
}

void TGwEngine::PostStart() { PostCommand(CM_START, 0); }
void TGwEngine::PostStop() { PostCommand(CM_STOP, 0); }
// RequestStop is called directly, not through the queue: an engine thread busy in SendAll would
// not reach CM_SHUTDOWN until the mailing had ended.
void TGwEngine::RequestShutdown() {
  EMailMessages->RequestStop();
  PostCommand(CM_SHUTDOWN, 0);
}

bool TGwEngine::HandleCommand(TMessage& message) {
  switch (message.Msg) {
    case CM_START: CMStart(); return true;
    case CM_STOP: CMStop(); return true;
    case CM_SHUTDOWN: CMShutdown(); return true;
    case CM_SYNC_START: CMSyncStart(); return true;
    case CM_SYNC_DONE: CMSyncDone(); return true;
    case CM_PROC_RUN: CMProcRun(); return true;
    case CM_RESTART: CMRestart(); return true;
    case CM_ABORT: AbortCurrent(); return true;
    case CM_LOG_DUMP: CMLogDump(); return true;
    case CM_PIPE_REQUEST: CMPipeRequest(message.WParam); return true;
    default: return HandleRunCommand(message);
  }
}

bool TGwEngine::IsBusy() const { return !fSyncFinished || HoldsProcesses(); }

bool TGwEngine::IsManualMode() const { return GwOptions->ManualMode; }

void TGwEngine::SetManualMode(bool) { Log("Cannot set manual mode option"); }

// A draw of 0 gives 5000 ms, the highest draw of 14999 gives 19999 ms.
int TGwEngine::FirstDelayMs() { return kFirstDelayMinMs + fRandom(kFirstDelayDraws); }

void TGwEngine::ScheduleNextSync() {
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
  // An empty result marks that no run has ended yet; StoreRunResult makes it non-empty for good.
  if (fLastResult.empty()) {
    Log("Initial scheduling");
    delay = FirstDelayMs();
  } else {
    LogLastRun();
    delay = GwOptions->SyncInterval;
    // An interval of 30000 becomes 60000; zero and negative values are raised the same way.
    if (delay < kMinIntervalMs) {
      LogFmt("Too small interval %d ms specified, 1 minute will be used", {delay});
      delay = kMinIntervalMs;
    }
  }
  LogFmt("Scheduling sync process delay = %d ms", {delay});
  PostCommand(CM_SYNC_START, delay);
}

void TGwEngine::CMStart() {
  Log(fClassName + ".CMStart");
  fActive = true;
  ScheduleNextSync();
}

// Does not break off a run under way. If a shutdown waits for that run, this does not quit yet,
// and FinishRun posts a second CM_STOP that does.
void TGwEngine::CMStop() {
  fActive = false;
  if (fShutdownRequested && !IsBusy()) {
    Log("Posting WM_QUIT");
    PostCommand(plat::WM_QUIT, 0);
  }
}

// Works by polling: while the engine is active or busy it posts a stop and tries again every 5
// seconds, and only an idle, inactive engine gets the delayed CM_START.
void TGwEngine::CMRestart() {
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

void TGwEngine::CMShutdown() {
  // What is not mailed yet stays in the outbox for the next start.
  EMailMessages->RequestStop();
  // Only queued here, so fShutdownRequested is already set below by the time CMStop tests it.
  if (fActive) PostStop();
  if (fShutdownRequested) {
    Log("Repeat shutdown request received. KILLING ALL");
    AbortRunningRequest();
    PostCommand(plat::WM_QUIT, 0);
    PostStop();
    return;
  }
  fShutdownRequested = true;
  if (IsBusy())
    Log("WARNING: Unable to shutdown while processes active. Shutdown sheduled after process "
        "completion");
}

void TGwEngine::AbortCurrent() {
  Log("Aborting...");
  AbortRunningRequest();
}

void TGwEngine::CMLogDump() {
  Log("CREATING LOG DUMP and sending queued messages");
  EMailMessages->SendAll();
}

// The log file is switched first so that the opening line lands in the new file, and the counter
// is reset before the dump that opens the run.
void TGwEngine::BeginRunLog() {
  SetDatedLogFile();
  DebugDumper->Counter = 0;
  DebugDumper->StoreText("", "start_sync", false);
  Log("Starting synchronization processes", +1);
}

// A failed run leaves fLastSuccessTime as it was. Even with an empty time_text the result is
// "Failed " or "Success ", never empty.
void TGwEngine::StoreRunResult(vcl::TDateTime now, const std::string& time_text) {
  fLastResult = "Failed";
  if (fSyncResult) {
    fLastSuccessTime = now;
    fLastResult = "Success";
  }
  fLastResult += " " + time_text;
}

// Call it after StoreRunResult, or ScheduleNextSync would take this for the first start. The next
// interval is armed before the mailing, so mailing time does not lengthen it. fSyncFinished must
// be true before the final CM_STOP is handled, or CMStop would still find the engine busy and not
// quit.
void TGwEngine::FinishRun() {
  ScheduleNextSync();
  fSyncFinished = true;
  EMailMessages->SendAll();
  if (!fActive && fShutdownRequested) PostStop();
}
