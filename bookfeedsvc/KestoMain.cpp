/*
 * Runs the gateway as an engine driven by window messages. CMStart opens the database and
 * schedules the first cycle. A cycle runs the available-jobs request, then the close-booking
 * request unless that is switched off or a stop is under way, and schedules its successor.
 * KestoServiceRun owns the engine and publishes it in g_engine under g_engine_lock, which is how
 * StopEngine reaches it. A stop sets fShutdown, aborts partner calls and leaves the loop through
 * CMStop.
 */
#include "bookfeedsvc/KestoMain.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/KestoGuardTools.h"
#include "bookfeedsvc/dBase.h"
#include "bookfeedsvc/rAvailJobs.h"
#include "bookfeedsvc/rCloseBooking.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivBaseCommandProc.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivRegOptions.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"
#include "vcl/Mutex.h"
#include "vcl/ThreadAnnotations.h"

namespace {

constexpr char kStampFormat[] = "yyyy-mm-dd hh:nn:ss.zzz";
constexpr int32_t kMinDelayMs = 1000;
constexpr int32_t kStopRetryMs = 1000;

// Covers the pointer and the flag together, so a stop finds either a live engine or a place to
// leave its request.
vcl::Mutex g_engine_lock;
TKestoEngine* g_engine GUARDED_BY(g_engine_lock) = nullptr;
bool g_stop_requested GUARDED_BY(g_engine_lock) = false;  // a stop came before the engine

}  // namespace

int32_t NextCycleDelay(vcl::TDateTime now, vcl::TDateTime lastRun, int32_t processInterval, bool atStart) {
  // Times are in days, so the interval is converted before adding. With an interval of 300000 ms
  // and a last run two minutes ago, 180000 ms remain; a moment already past gives 0.
  const double days = std::max(0.0, lastRun + processInterval / vcl::MSecsPerDay - now);
  // Rounded to the nearest millisecond, ties to even; a moment beyond the
  // timer's range waits as long as a timer can.
  const double ms = std::nearbyint(days * vcl::MSecsPerDay);
  int32_t delay = ms < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(ms)
                                                             : std::numeric_limits<int32_t>::max();
  // An overdue cycle runs after one second at start. After a cycle it waits a full interval, so a
  // LastRun that has not moved on does not cause a tight loop.
  if (delay <= 0) delay = atStart ? kMinDelayMs : processInterval;
  // A ProcessInterval of 0 (the default) must not run cycles back to back.
  return std::max(delay, kMinDelayMs);
}

TKestoEngine::TKestoEngine() {
  Log("TKestoEngine.Create", 1);
  try {
    Log("Allocating HWND");
    fWnd = plat::CreateMessageWindow([this](plat::HWND hwnd, uint32_t message, plat::WPARAM wParam,
                                            plat::LPARAM lParam) { return WndProc(hwnd, message, wParam, lParam); });
    Log("Initializing database components");
    try {
      fDm = std::make_unique<TdmBase>();
    } catch (const std::exception& e) {
      LogFmt("Exception %s with message %s", {vcl::ExceptionClassName(e), OutsideData(e.what())});
      throw;
    }
    Log("Initializing guard component");
    fGuard = std::make_unique<TKestoGuardMemMap>(true);
    Log("Setting DB params");
    fDm->SetParams(RegOptions->GetString("DBLocation"), RegOptions->GetString("DBDataSource"),
                   RegOptions->GetString("DBUser"), RegOptions->GetString("DBPassword"));
  } catch (...) {
    // The destructor does not run for an object whose constructor raised, so the window is
    // destroyed by hand. The database and guard objects are released by their own pointers.
    if (fWnd != nullptr) plat::DestroyWindow(fWnd);
    Log("TKestoEngine.Created", -1);
    throw;
  }
  Log("TKestoEngine.Created", -1);
}

TKestoEngine::~TKestoEngine() {
  Log("TKestoEngine.Destroy", 1);
  Log("Deallocating HWND");
  // The window goes first, so no message can reach WndProc while the members it uses are being
  // taken down.
  plat::DestroyWindow(fWnd);
  Log("Finalizing guard component");
  fGuard.reset();
  fDm->Close();
  fDm.reset();
  Log("TKestoEngine.Destroyed", -1);
}

void TKestoEngine::PostOrTimer(uint32_t command, int32_t delayMs) {
  // The command doubles as the timer's id. WM_TIMER hands that id back in wParam, and WndProc
  // posts it as the message, so immediate and delayed commands end in the same case.
  const bool done = delayMs <= 0 ? plat::PostMessage(fWnd, command, 0, 0)
                                 : plat::SetTimer(fWnd, command, static_cast<uint32_t>(delayMs)) != 0;
  if (!done) LogFmt("Unable to set timer Msg = %d, DelayMS = %d", {command, delayMs});
}

void TKestoEngine::StopTimer(uintptr_t id) { plat::KillTimer(fWnd, id); }

void TKestoEngine::Shutdown() {
  Log("Initiating engine to shut down");
  // Set before the abort: the aborted call raises inside the cycle, and CMDoSync tells a stop from
  // a real error by this flag.
  fShutdown = true;
  fCalls.Abort();
  PostStop();
}

void TKestoEngine::Run() { RunLoggedMessageLoop("TKestoEngine.Run start", "TKestoEngine.Run finish"); }

plat::LRESULT TKestoEngine::WndProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  LogFmt("TKestoEngine.WndProc msg = %d)", {message}, 0, 6);
  switch (message) {
    case CM_START:
      CMStart();
      return 0;
    case CM_STOP:
      CMStop();
      return 0;
    case CM_DOSYNC:
      CMDoSync();
      return 0;
    case CM_BEEP:
      // The start of a cycle: a tone on a machine with a speaker; a service
      // here has none.
      return 0;
    case plat::WM_TIMER:
      // A delayed command comes once.
      StopTimer(wParam);
      plat::PostMessage(fWnd, static_cast<uint32_t>(wParam), 0, 0);
      return 0;
    default:
      return plat::DefWindowProc(hwnd, message, wParam, lParam);
  }
}

void TKestoEngine::CMStart() {
  Log("TKestoEngine.CMStart");
  fStopPending = false;
  vcl::Assert(!fBusy, "CMStart fBusy <> true");
  fActive = fDm->Open();
  if (fActive) {
    Schedule(true);
    return;
  }
  // Without a database there is nothing to schedule. The alert is mailed at once, and the shutdown
  // then takes the normal way through the stop message.
  Log("Unable to open ADO connection");
  AlertEmail->AddAlert("Unable to open ADO connection to Dorvik database\r\nQuiting", "");
  AlertEmail->SendCollected();
  Shutdown();
}

void TKestoEngine::CMStop() {
  Log("TKestoEngine.CMStop");
  // Closing now would take the database away from a cycle still in progress. The flag keeps
  // further cycles from starting while the stop is retried every second; CMStart clears it.
  if (fBusy) {
    LogFmt("Engine busy, will try to stop in a %d ms", {kStopRetryMs});
    fStopPending = true;
    PostOrTimer(CM_STOP, kStopRetryMs);
    return;
  }
  fDm->Close();
  fActive = false;
  // Without fShutdown a stop only closes the database and leaves the loop running, so a later
  // start can open it again.
  if (fShutdown) {
    Log("Endine is going to shut down now");
    plat::PostMessage(fWnd, plat::WM_QUIT, 0, 0);
  }
}

void TKestoEngine::CMDoSync() {
  if (fBusy) return;  // a cycle never nests
  Log("TKestoEngine.CMDoSync", 1);
  fBusy = true;
  // Each way out of a started cycle calls this once. If fBusy stayed true, later cycles would be
  // ignored and CMStop would retry without end.
  const auto finish = [this] {
    AlertEmail->SendCollected();
    fBusy = false;
    Log("TKestoEngine.CMDoSync finished", -1);
  };
  try {
    // A skipped cycle schedules no successor, so the chain of cycles ends here until CMStart
    // begins a new one.
    if (!fActive || fStopPending)
      Log(fStopPending ? "stop pending" : "not active");
    else
      Cycle();
  } catch (const std::exception& e) {
    // A stop aborts the partner call in flight: the cycle ends, and the
    // stop that is queued closes the engine. Any other error ends the
    // service run.
    if (!fShutdown) {
      finish();
      throw;
    }
    LogException(e);
    Log("The cycle was ended by the stop");
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TKestoEngine::Cycle() {
  // RunRequest empties its slot on every exit, so a filled slot here would mean that a request is
  // still running.
  vcl::Assert(!fAvailJobs, "fAvailJobs = nil");
  vcl::Assert(!fCloseBooking, "fCloseBooking = nil");
  // The notify value is renewed before, between and after the requests, so a long request delays
  // it by no more than its own length.
  fGuard->Notify();
  PostBeep();
  RunRequest(fAvailJobs);
  AlertEmail->SendCollected();
  fGuard->Notify();
  if (RegOptions->GetInteger("IgnoreCloseBookingRequest") != 0) {
    Log("NOTE: CloseBooking request ignored");
  } else if (fShutdown) {
    // Its calls would fail at once.
    Log("NOTE: CloseBooking request skipped, the service is stopping");
  } else {
    RunRequest(fCloseBooking);
  }
  AlertEmail->SendCollected();
  // Reached only when both steps returned normally; an exception leaves the cycle without a next
  // run.
  Schedule(false);
  fGuard->Notify();
}

// Creates the request in the given slot, lends it the engine's database and call control, and runs
// it. Both pointers must be set before Execute, and the engine keeps ownership of what they point
// to. Sharing fCalls is what lets Shutdown abort a partner call in progress.
template <class TRequest>
void TKestoEngine::RunRequest(std::unique_ptr<TRequest>& slot) {
  // Also when the request raises: it goes, and what it alerted is mailed.
  const auto release = [&slot] {
    slot.reset();
    AlertEmail->SendCollected();
  };
  try {
    slot = std::make_unique<TRequest>();
    slot->Dm = fDm.get();
    slot->Calls = &fCalls;
    slot->Execute();
  } catch (...) {
    release();
    throw;
  }
  release();
}

void TKestoEngine::Schedule(bool atStart) {
  Log("Setting next time for running Process");
  const vcl::TDateTime now = vcl::Now();
  const int32_t interval = RegOptions->GetInteger("ProcessInterval");
  // Read from the options on each call, so an interval or last run changed since the previous
  // cycle takes effect here.
  const vcl::TDateTime last_run = RegOptions->GetFloat("LastRun");
  const vcl::TDateTime next = last_run + interval / vcl::MSecsPerDay;
  LogFmt("last success time was %s, next time should be %s",
         {vcl::FormatDateTime(kStampFormat, last_run), vcl::FormatDateTime(kStampFormat, next)});
  const int32_t delay = NextCycleDelay(now, last_run, interval, atStart);
  LogFmt("Sheduling next run (delay = %d ms)", {delay});
  PostOrTimer(CM_DOSYNC, delay);
}

void KestoServiceRun() {
  auto engine = std::make_unique<TKestoEngine>();
  bool stop_now = false;
  {
    vcl::MutexLock lock(g_engine_lock);
    g_engine = engine.get();
    // Publishing the engine and taking over an earlier stop happen under one lock, so a stop
    // arriving in between cannot be lost. Clearing the flag keeps it from ending a later run.
    stop_now = g_stop_requested;
    g_stop_requested = false;
  }
  // Declared after the engine: the reference goes before the engine does.
  struct Release {
    ~Release() {
      vcl::MutexLock lock(g_engine_lock);
      g_engine = nullptr;
    }
  } release;
  // The start is posted ahead of a stop that came early, and both wait in the queue until Run
  // begins.
  engine->PostStart();
  if (stop_now) engine->Shutdown();
  engine->Run();
}

void InitializeKestoMain() {
  ReadFileVersion();
  LogFmt("Version %s", {FileVersionInfo.FileVersion});
}

void StopEngine() {
  Log("StopEngine");
  {
    vcl::MutexLock lock(g_engine_lock);
    if (g_engine != nullptr) {
      Log("Shutdown");
      // Called with the lock held, which keeps the engine alive: KestoServiceRun must take the
      // same lock to clear g_engine before it destroys the engine.
      g_engine->Shutdown();
    } else {
      Log("ERROR: SyncEngine not assigned");
      // A stop that comes while the engine is being made must still stop it.
      g_stop_requested = true;
    }
  }
  Log("StopEngine finished");
}
