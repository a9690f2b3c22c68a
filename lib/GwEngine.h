// TGwEngine: the engine that the XML-configured gateways share. An engine
// lives on the service thread, owns a hidden window (TBaseCommandProc) whose
// messages are its numbered commands, schedules runs, answers its control
// pipe and ends when it is asked to shut down. websyncsvc's TSyncEngine
// derives from it with its processes, tasks and HTTP client; cardpaysvc's
// TCcEng derives from it with its payment run. ("Gw" as in TGwOpt: the
// part of an engine that is the same in every gateway of this kind.)
//
// What the base does, with its log texts (the same in every engine):
//   CM_START     "<name>.CMStart", becomes active, ScheduleNextSync
//   CM_STOP      becomes inactive; once a shutdown was requested and the
//                engine is not busy: "Posting WM_QUIT" and WM_QUIT
//   CM_SHUTDOWN  stops the mailing (EMailMessages->RequestStop), CM_STOP
//                when active; the first request is remembered ("WARNING:
//                Unable to shutdown while processes active. ..." when
//                busy); a repeated one logs "Repeat shutdown request
//                received. KILLING ALL", calls AbortRunningRequest and ends
//                the loop at once (WM_QUIT, CM_STOP)
//   CM_RESTART   "__ Restarting engine"; "Shutdown in progress..." after a
//                shutdown request; else when busy or active "__ Engine
//                active or busy, wait 5 seconds", CM_STOP and CM_RESTART
//                again in 5 s; else "__ Engine not active, statring in 3
//                second" and CM_START in 3 s
//   CM_ABORT     "Aborting...", then AbortRunningRequest
//   CM_LOG_DUMP  "CREATING LOG DUMP and sending queued messages", SendAll
//   CM_PIPE_REQUEST  a control pipe request, answered by PipeCommand
// and hands CM_SYNC_START, CM_SYNC_DONE and CM_PROC_RUN to the engine's
// hooks, every other message to HandleRunCommand.
//
// Scheduling (ScheduleNextSync): "Setting next sync time"; in manual mode
// (option "manual") "working in Manual mode" and nothing armed; inactive:
// "not active" and nothing armed; before the first run has ended (the
// result text is empty) "Initial scheduling" and a delay of 5000 + a draw
// of the random source from 0 to 14999; after it LogLastRun, then the
// option "interval", at least 60000 ms ("Too small interval %d ms
// specified, 1 minute will be used"). Then "Scheduling sync process delay
// = %d ms" and CM_SYNC_START after that delay.
//
// A derived engine (the contract; cardpaysvc's TCcEng needs nothing else):
//   - Its constructor, after this one, sets up what it owns (data module,
//     dumper settings) and then calls CreatePipe, which logs "Creating
//     control pipe" and creates the pipe named by the option "pipe"
//     ("Failed to create control pipe" and an ERROR line naming the pipe
//     when that fails: the engine then runs without one).
//   - Its destructor calls BeginDestroy first ("<name>.Destroy", pipe
//     stopped, its requests in flight answered), then frees what it owns.
//   - CMSyncStart, CMProcRun and CMSyncDone are its run: the start, the run
//     step and the end. BeginRunLog, StoreRunResult and FinishRun do the
//     parts every run shares.
//   - PipeCommand answers a pipe request on the engine thread.
//   - The other hooks have defaults: HandleRunCommand (no other command),
//     HoldsProcesses (nothing held: busy only while fSyncFinished is false),
//     LogLastRun (no line), AbortRunningRequest (nothing to abort),
//     LoopEnded (nothing left to end).
//
// Threads: everything runs on the thread that constructed the engine and
// runs its loop (the engine thread), hooks included, except PostStart,
// PostStop and RequestShutdown (any thread) and the pipe thread's hand-over
// of each request to the window, where it waits, bounded, for the reply.
//
// Uses the process-wide GwOptions and EMailMessages (lib/AppConsts.h), and
// DebugDumper in BeginRunLog; they must exist while the engine does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kivlib/kivBaseCommandProc.h"
#include "kivlib/kivLogs.h"
#include "platform/clock.h"
#include "vcl/DateTime.h"
#include "vcl/Mutex.h"

class TPipeServer;

// The commands of the engines, window messages of their hidden window.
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

class TGwEngine : public TBaseCommandProc {
 public:
  // A whole number from 0 to count - 1, called on the engine thread.
  using TRandomSource = std::function<int(int count)>;

  // How long the pipe thread waits for the engine thread to answer one
  // request; a step that holds the loop longer (a long SQL statement) gets
  // the client kPipeBusyReply.
  static constexpr uint32_t kPipeReplyTimeoutMs = 30000;
  static constexpr const char* kPipeBusyReply = "Engine busy, no reply in time";
  // The reply once the engine is going away.
  static constexpr const char* kPipeClosingReply = "Engine shutting down";
  // The shortest interval between runs.
  static constexpr int32_t kMinIntervalMs = 60000;

  ~TGwEngine() override;

  // Post CM_START, CM_STOP, CM_SHUTDOWN now; any thread. RequestShutdown
  // also stops the mailing at once (EMailMessages->RequestStop), so a mail
  // phase under way ends between two mails.
  void PostStart();
  void PostStop();
  void RequestShutdown();

  // A run is going (fSyncFinished is false) or a process is still held.
  bool IsBusy() const;
  // The option "manual".
  bool IsManualMode() const;
  // The mode comes from the options file only: logs "Cannot set manual mode
  // option" and changes nothing.
  void SetManualMode(bool value);
  void ScheduleNextSync();
  // CM_ABORT: "Aborting...", then AbortRunningRequest.
  void AbortCurrent();
  // The control pipe's request handler, on the engine thread: fills
  // `reply`. What it raises is logged by the loop ("ERROR: Message 1245
  // failed"); the client gets the reply as it stood.
  virtual void PipeCommand(const std::string& request, std::string& reply) = 0;

  // Called by RunEngineService on the engine thread once the message loop
  // has ended, before the queued reports are sent: the end of a run that
  // the loop's end cut short (a stop handled before the run's last
  // command). Nothing by default.
  virtual void LoopEnded() {}

  // "" before the first run's end, else what StoreRunResult made.
  const std::string& LastResult() const { return fLastResult; }
  bool HasPipe() const { return fPipeServer != nullptr; }

 protected:
  // `class_name` names the engine in its "Create", "Destroy" and "CMStart"
  // lines ("TSyncEngine" logs "TSyncEngine.Create"). `clock` times the pipe
  // hand-over (and whatever the derived engine times with fClock); it must
  // outlive the engine. `random` draws the first run's delay; empty: a
  // generator seeded once per thread from the system's entropy.
  TGwEngine(std::string class_name, plat::Clock& clock, TRandomSource random);

  // Creates the control pipe; the derived constructor calls it last.
  void CreatePipe();
  // Logs "<name>.Destroy" and stops the pipe, answering the requests in
  // flight; the derived destructor calls it first.
  void BeginDestroy();

  bool HandleCommand(TMessage& message) final;

  // --- Hooks ---------------------------------------------------------------

  // CM_SYNC_START, CM_PROC_RUN and CM_SYNC_DONE: the run's start, its step
  // and its end.
  virtual void CMSyncStart() = 0;
  virtual void CMProcRun() = 0;
  virtual void CMSyncDone() = 0;
  // Any other message of the engine's window; true when it was handled.
  virtual bool HandleRunCommand(TMessage& message) { return false; }
  // The derived engine still holds a process of a run (IsBusy).
  virtual bool HoldsProcesses() const { return false; }
  // The line of ScheduleNextSync after the first run ("last time was ...").
  virtual void LogLastRun() {}
  // What a repeated shutdown request or CM_ABORT stops (a request in flight).
  virtual void AbortRunningRequest() {}

  // --- What every run does -------------------------------------------------

  // The start of a run: the log switched to its dated file, the dump
  // counter reset with the empty dump "start_sync", then "Starting
  // synchronization processes" with the indent one step in.
  void BeginRunLog();
  // The end of a run's result: fLastResult becomes "Success" (and
  // fLastSuccessTime now) when fSyncResult, else "Failed"; then a blank and
  // `time_text` (the end time in TSyncEngine, "" in TCcEng).
  void StoreRunResult(vcl::TDateTime now, const std::string& time_text);
  // The run is over: ScheduleNextSync, fSyncFinished, the queued reports
  // sent, and CM_STOP when a shutdown request waits for it.
  void FinishRun();

  const std::string fClassName;
  plat::Clock& fClock;

  // The engine's state, in the order the engines declare it; all of it is
  // the engine thread's.
  bool fActive = false;            // from CM_START to CM_STOP
  bool fSyncFinished = true;       // false while a run is going
  bool fShutdownRequested = false; // set by the first CM_SHUTDOWN, never cleared
  std::unique_ptr<TPipeServer> fPipeServer;  // none when its creation failed
  std::string fLastResult;
  vcl::TDateTime fLastSuccessTime = 0;
  int32_t fProcIndex = -1;         // the run's current step (process); -1 when none
  bool fSyncResult = false;        // the running run's result so far

 private:
  void CMStart();
  void CMStop();
  void CMShutdown();
  void CMRestart();
  void CMLogDump();
  int FirstDelayMs();

  // The pipe hand-over (GwEnginePipe.cpp).
  struct TPipeExchange;
  void StopPipe();
  void PipeRequest(const std::string& request, std::string& reply);
  void CMPipeRequest(plat::WPARAM id);
  // Wakes StopPipe's wait, when it waits.
  void WakePipeDrain() REQUIRES(fPipeLock);

  TRandomSource fRandom;

  vcl::Mutex fPipeLock;  // between the pipe thread and the engine thread
  bool fPipeClosing GUARDED_BY(fPipeLock) = false;
  // Set while the base's destructor stops the pipe: the derived engine is
  // gone, so requests still in flight get kPipeClosingReply.
  bool fPipeOrphaned GUARDED_BY(fPipeLock) = false;
  uint64_t fNextPipeId GUARDED_BY(fPipeLock) = 1;
  std::map<uint64_t, std::shared_ptr<TPipeExchange>> fPipeExchanges GUARDED_BY(fPipeLock);
  plat::ClockWaiter* fPipeDrain GUARDED_BY(fPipeLock) = nullptr;  // StopPipe's, while it waits
};

// The routing of log lines into the mail reports that every engine's log
// listener shares: a line whose own text (`own`, outside data left out)
// holds "Exception", or with kExceptionsAndDebugLines "DEBUG: ", goes to
// the debug report; else one whose own text holds "ERROR: ", "ERROR LOG: "
// or "MAIL: " to the error report. The report gets the line as written.
// Nothing without EMailMessages. Any thread (the log's listeners run under
// the log's lock).
enum class TDebugRouting { kExceptions, kExceptionsAndDebugLines };
void RouteReportLine(const std::string& line, const std::string& own, TDebugRouting debug);

// The unit start of an engine's unit: logs "Initializing email alerter"
// and registers `listener` with the log.
void InitializeEmailAlerter(TLogProc listener);
