// TKestoEngine: the booking engine of bookfeedsvc. It lives on the service
// thread, owns a hidden window and works only through numbered commands
// posted to it, a delayed command being a one-shot timer whose id is the
// command's number:
//   1124 start   opens the database and arms the first cycle
//   1125 stop    closes the database; after Shutdown also ends the loop
//   1127 cycle   available jobs with their confirmation, then close
//                booking; schedules the next cycle
//   1128 beep    the start of a cycle (a service has no speaker here)
// A cycle runs inside one command and never nests. The next one is due
// ProcessInterval ms after LastRun, the start of the last successful
// exchange: one second after the start when that moment has passed, one
// ProcessInterval after a cycle; never sooner than 1000 ms.
//
// The watchdog block (KestoGuardTools.h) is refreshed at the start of a
// cycle, after its first step and at its end.
//
// Threads: everything runs on the service thread but Shutdown, which the
// stop hook calls from the dispatcher thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "bookfeedsvc/rBase.h"
#include "platform/message_window.h"
#include "vcl/DateTime.h"

class TAvailJobsRequest;
class TCloseBookingRequest;
class TKestoGuardMemMap;
class TdmBase;

enum : uint32_t {
  CM_START = 1124,
  CM_STOP = 1125,
  CM_DOSYNC = 1127,
  CM_BEEP = 1128,
};

// The delay of the next cycle, in ms: from `now` to `lastRun` +
// `processInterval` (a local date-time and ms), rounded to the millisecond;
// when that moment has passed 1000 at start, else `processInterval`; then
// kept between 1000 and 2147483647.
int32_t NextCycleDelay(vcl::TDateTime now, vcl::TDateTime lastRun, int32_t processInterval, bool atStart);

class TKestoEngine {
 public:
  // Makes the window, the data module (with the options DBLocation,
  // DBDataSource, DBUser and DBPassword) and the watchdog block. Raises
  // when the data module or the block cannot be made.
  TKestoEngine();
  ~TKestoEngine();
  TKestoEngine(const TKestoEngine&) = delete;
  TKestoEngine& operator=(const TKestoEngine&) = delete;

  void PostOrTimer(uint32_t command, int32_t delayMs);
  void StopTimer(uintptr_t id);
  void PostStart() { PostOrTimer(CM_START, 0); }
  void PostStop() { PostOrTimer(CM_STOP, 0); }
  void PostBeep() { PostOrTimer(CM_BEEP, 0); }

  // Any thread: asks the engine to stop and end its loop; a partner call in
  // flight is aborted, so a running cycle ends soon and rolls back.
  void Shutdown();
  // The message loop, until the stop after Shutdown has closed the
  // database. What a command raises ends it and goes to the caller.
  void Run();

  TdmBase& DataModule() { return *fDm; }

 private:
  plat::LRESULT WndProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
  void CMStart();
  void CMStop();
  void CMDoSync();
  void Cycle();
  // Makes a request of the cycle in `slot`, runs it and frees it.
  template <class TRequest>
  void RunRequest(std::unique_ptr<TRequest>& slot);
  void Schedule(bool atStart);

  plat::HWND fWnd = nullptr;
  std::unique_ptr<TdmBase> fDm;
  std::unique_ptr<TAvailJobsRequest> fAvailJobs;
  std::unique_ptr<TCloseBookingRequest> fCloseBooking;
  bool fActive = false;
  bool fBusy = false;
  std::unique_ptr<TKestoGuardMemMap> fGuard;
  std::atomic<bool> fShutdown{false};  // set by Shutdown (any thread)
  bool fStopPending = false;
  TPartnerCalls fCalls;
};

// The service hooks: the run hook owns the engine for the service's life;
// the stop hook reaches it under a lock (a stop that comes while the engine
// is being made stops it as soon as it is there).
void KestoServiceRun();
void StopEngine();

// The unit's start: reads the program's version and logs "Version <v>".
void InitializeKestoMain();
