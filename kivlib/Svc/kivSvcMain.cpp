/*
 * Runs the program as a service, from command line to final status report. RunService lets
 * ParseCommandLine act first and otherwise hands ServiceMain to the dispatcher. ServiceMain
 * registers the control handler, reports running, runs the work hook and reports stopped.
 * Meanwhile ServiceCtrlHandler turns controls into pending states and hook calls. Both sides share
 * one status record under a lock. SvcName and the hooks must be set before RunService, because the
 * table and the accepted controls are built from them.
 */
#include "kivlib/Svc/kivSvcMain.h"

#include "kivlib/Svc/kivSvcConsts.h"
#include "kivlib/Svc/kivSvcSelfInstall.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "platform/com/com_init.h"
#include "platform/service_manager.h"
#include "vcl/Assert.h"
#include "vcl/Mutex.h"

namespace {

// The status record is written by the dispatcher thread and the service
// thread; each report sends the whole record.
vcl::Mutex g_status_lock;
plat::SERVICE_STATUS g_status GUARDED_BY(g_status_lock);
plat::SERVICE_STATUS_HANDLE g_status_handle GUARDED_BY(g_status_lock) = nullptr;
// Set by the first SERVICE_STOPPED report and cleared only when ServiceMain starts, so it silences
// every report in between.
bool g_stopped_reported GUARDED_BY(g_status_lock) = false;

// Pause needs both of its hooks: with only OnSvcStop and OnSvcPause set, the result is
// SERVICE_ACCEPT_STOP alone.
uint32_t AcceptedControls() {
  uint32_t accepted = 0;
  if (OnSvcStop) accepted |= plat::SERVICE_ACCEPT_STOP;
  if (OnSvcPause && OnSvcContinue) accepted |= plat::SERVICE_ACCEPT_PAUSE_CONTINUE;
  if (OnSvcShutdown) accepted |= plat::SERVICE_ACCEPT_SHUTDOWN;
  return accepted;
}

// Changes the record without sending it. The code travels with the next SetSvcStatus, so callers
// set it first.
void SetExitCode(uint32_t code) {
  vcl::MutexLock guard(g_status_lock);
  g_status.dwWin32ExitCode = code;
}

void CallHook(const TSvcHook& hook) {
  if (hook) hook();
}

// Lets no exception from the hook escape, so that ServiceMain goes on to report SERVICE_STOPPED.
void RunTheHook() {
  Log("Running process as system service");
  try {
    // A thread that is in COM already breaks the program's own set-up: the
    // hook does not run, and the failure is logged as any other.
    vcl::Assert(plat::CoInitialize() == plat::S_OK, "Service thread entered COM twice");
    CallHook(OnSvcRun);
  } catch (const std::exception& e) {
    LogExceptionFmt(e, "Failure while running process as system service", {}, 0, 1);
  } catch (...) {
    Log("Failure while running process as system service: unknown exception", 0, 1);
  }
  plat::CoUninitialize();
}

}  // namespace

// A value outside the list gives a fixed text without the number.
std::string SvcStateName(uint32_t state) {
  switch (state) {
    case plat::SERVICE_STOPPED: return "SERVICE_STOPPED";
    case plat::SERVICE_START_PENDING: return "SERVICE_START_PENDING";
    case plat::SERVICE_STOP_PENDING: return "SERVICE_STOP_PENDING";
    case plat::SERVICE_RUNNING: return "SERVICE_RUNNING";
    case plat::SERVICE_CONTINUE_PENDING: return "SERVICE_CONTINUE_PENDING";
    case plat::SERVICE_PAUSE_PENDING: return "SERVICE_PAUSE_PENDING";
    case plat::SERVICE_PAUSED: return "SERVICE_PAUSED";
    default: return "Unknown service state";
  }
}

std::string SvcControlName(uint32_t control) {
  switch (control) {
    case plat::SERVICE_CONTROL_STOP: return "SERVICE_CONTROL_STOP";
    case plat::SERVICE_CONTROL_PAUSE: return "SERVICE_CONTROL_PAUSE";
    case plat::SERVICE_CONTROL_CONTINUE: return "SERVICE_CONTROL_CONTINUE";
    case plat::SERVICE_CONTROL_INTERROGATE: return "SERVICE_CONTROL_INTERROGATE";
    case plat::SERVICE_CONTROL_SHUTDOWN: return "SERVICE_CONTROL_SHUTDOWN";
    default: return "Unknown service control code";
  }
}

void SetSvcStatus(uint32_t state) {
  vcl::MutexLock guard(g_status_lock);
  // The manager forgets a stopped service; a late report from the other
  // thread must not bring it back.
  if (g_stopped_reported) return;
  LogFmt("SetServiceStatus %s", {SvcStateName(state)}, 0, 0);
  g_status.dwCurrentState = state;
  // Set before the report is sent, so even a failed SERVICE_STOPPED report is the last one.
  if (state == plat::SERVICE_STOPPED) g_stopped_reported = true;
  if (!plat::SetServiceStatus(g_status_handle, &g_status))
    LogLastErrorFmt("SetServiceStatus FAILED %s", {SvcStateName(state)}, 0, 1);
}

void ServiceCtrlHandler(uint32_t control) {
  LogFmt("ServiceCtrlHandler %s", {SvcControlName(control)});
  switch (control) {
    case plat::SERVICE_CONTROL_STOP:
      SetExitCode(0);
      // Reported before the hook runs: the hook may let the service thread finish at once, and the
      // pending state has to come ahead of its SERVICE_STOPPED.
      SetSvcStatus(plat::SERVICE_STOP_PENDING);
      CallHook(OnSvcStop);
      break;
    case plat::SERVICE_CONTROL_SHUTDOWN:
      SetExitCode(0);
      SetSvcStatus(plat::SERVICE_STOP_PENDING);
      CallHook(OnSvcShutdown);
      break;
    case plat::SERVICE_CONTROL_PAUSE:
      SetSvcStatus(plat::SERVICE_PAUSE_PENDING);
      if (OnSvcPause) {
        OnSvcPause();
        SetSvcStatus(plat::SERVICE_PAUSED);
      } else {
        // Without a pause hook nothing was paused, so the state goes back to running instead of
        // staying at pause pending.
        SetSvcStatus(plat::SERVICE_RUNNING);
      }
      break;
    case plat::SERVICE_CONTROL_CONTINUE:
      SetSvcStatus(plat::SERVICE_CONTINUE_PENDING);
      CallHook(OnSvcContinue);
      SetSvcStatus(plat::SERVICE_RUNNING);
      break;
    default:
      break;
  }
}

void ServiceMain(uint32_t, char**) {
  bool registered;
  {
    // The block ends before SetSvcStatus below, which takes the same lock itself.
    vcl::MutexLock guard(g_status_lock);
    g_status = plat::SERVICE_STATUS();
    g_status.dwServiceType = plat::SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = plat::SERVICE_START_PENDING;
    g_status.dwControlsAccepted = AcceptedControls();
    g_stopped_reported = false;
    // Registered with the lock held: a control that arrives at once waits at its first status
    // change until the handle is stored.
    g_status_handle = plat::RegisterServiceCtrlHandler(SvcName, ServiceCtrlHandler);
    registered = g_status_handle != nullptr;
  }
  if (!registered) {
    // Returning ends the dispatcher, and with it the program, whose
    // start-up objects are then torn down as at any end.
    Log("RegisterServiceCtrlHandler Error");
    return;
  }
  SetSvcStatus(plat::SERVICE_RUNNING);
  RunTheHook();
  Log("Finishing process as system service");
  SetExitCode(0);
  SetSvcStatus(plat::SERVICE_STOPPED);
}

int RunService() {
  try {
    // False means that the command line was an action already carried out, so no service is
    // started.
    if (!ParseCommandLine()) return CommandLineExitCode();
    // The null pair ends the table. The entry points into SvcName, which therefore must not change
    // while the dispatcher runs.
    const plat::SERVICE_TABLE_ENTRY table[] = {{SvcName.c_str(), ServiceMain},
                                                {nullptr, nullptr}};
    if (!plat::StartServiceCtrlDispatcher(table)) ShowUsage();
  } catch (...) {
    // The program ends normally whatever went wrong here.
  }
  return 0;
}
