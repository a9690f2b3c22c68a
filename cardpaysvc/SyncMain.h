// TCcEng: the card payment gateway's engine (TGwEngine, lib/GwEngine.h,
// with its commands, scheduling, shutdown and control pipe). A run is three
// commands: CM_SYNC_START connects and creates the run's payment object,
// CM_PROC_RUN runs all pending payments (TMerrowPayment, pauses included),
// CM_SYNC_DONE 100 ms later frees the payment object, disconnects,
// schedules the next run and sends the reports. Only the schedule starts a
// run; the control pipe's requests are logged and answered with nothing.
//
// Because a run is one command, IsBusy never holds: every other command
// waits until the run's command has returned.
//
// Threads: everything runs on the thread that constructed the engine and
// runs its loop, except what TGwEngine allows from other threads.
//
// Uses the process-wide GwOptions, EMailMessages, DebugDumper and
// ErrorCodeTexts, which must exist while the engine does.
#pragma once

#include <memory>
#include <string>

#include "cardpaysvc/PaymentProc.h"
#include "lib/GwEngine.h"
#include "platform/clock.h"

class TCcDataModule;

class TCcEng : public TGwEngine {
 public:
  // Creates the data module (its exception ends the construction) and the
  // control pipe named by the option "pipe". `clock` times the pipe
  // hand-over and, unless `pause` is given, the pause between two
  // payments; `random` draws the first run's delay (TGwEngine).
  explicit TCcEng(plat::Clock& clock = plat::MessageClock(), TRandomSource random = {},
                  TMerrowPayment::TPause pause = {});
  ~TCcEng() override;

  // Logs the request and replies nothing.
  void PipeCommand(const std::string& request, std::string& reply) override;
  // A run whose end the loop's end cut short: its payment object freed and
  // its connection closed.
  void LoopEnded() override;

 private:
  void CMSyncStart() override;
  // The payment run.
  void CMProcRun() override;
  void CMSyncDone() override;

  void BeginRun();
  void EndRun();
  // Frees the run's payment object and closes the connection; false when
  // closing failed (logged).
  bool ReleaseRun();

  std::unique_ptr<TCcDataModule> fDataModule;
  std::unique_ptr<TMerrowPayment> fPayment;  // from a run's start to its end
  TMerrowPayment::TPause fPause;
  bool fRunOpen = false;  // from CM_SYNC_START to CM_SYNC_DONE
};

// The unit start of SyncMain: logs "Initializing email alerter" and
// registers RouteLogLine as a log listener.
void InitializeSyncMain();
// The log listener: RouteReportLine (lib/GwEngine.h) with "Exception" and
// "DEBUG: " lines for the debug report.
void RouteLogLine(const std::string& line, const std::string& own);

// The service hooks (over lib/GwEngineService.h): the run hook creates the
// engine, runs its loop and frees it; the stop and shutdown hooks ask it
// to shut down.
void ServiceStart();
void ServiceStop();
void ServiceShutdown();
