/*
 * Carries out the command-line actions of a service program and tells the operator how they went.
 * ParseCommandLine picks the action from the first argument, ConsoleAction prints around it, and
 * InstallService opens the service manager to create or delete the service. A failure's reason
 * travels in the last-error value, so it must survive until ConsoleAction reads it. The Svc
 * settings must be filled in before ParseCommandLine is called.
 */
#include "kivlib/Svc/kivSvcSelfInstall.h"

#include <cstdio>

#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "platform/command_line.h"
#include "platform/last_error.h"
#include "platform/message_window.h"
#include "platform/process_args.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"

namespace {

// Reset by each ParseCommandLine and raised to 1 by a failed ConsoleAction.
int g_command_line_exit_code = 0;

// On the message clock, which tests replace.
void SleepMs(uint32_t ms) { plat::SleepFor(plat::MessageClock(), ms); }

bool CreateTheService(plat::SC_HANDLE manager) {
  plat::UniqueServiceHandle service(plat::CreateService(
      manager, SvcName, SvcDisplayName, plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
      SvcStartType, plat::SERVICE_ERROR_NORMAL, ServiceCommandLine(), "", "", "", ""));
  if (!service.valid()) {
    LogLastError("Failed to create service", 0, 1);
    return false;
  }
  return true;
}

// A service already marked for deletion is still running: ask it to stop
// and give it a little time to get out of the stop-pending state.
void StopMarkedService(plat::SC_HANDLE service) {
  plat::SERVICE_STATUS status;
  // A refused stop request leaves nothing to wait for.
  if (!plat::ControlService(service, plat::SERVICE_CONTROL_STOP, &status)) return;
  SleepMs(1000);
  // Ends when the state changes or the query fails. A service that needs four seconds to stop is
  // looked at after about one, three and five seconds, and the wait ends at the third look.
  while (plat::QueryServiceStatus(service, &status) &&
         status.dwCurrentState == plat::SERVICE_STOP_PENDING)
    SleepMs(2000);
}

// Returns true only when the deletion itself was accepted. A service already marked for deletion
// counts as a failure even if it then stops.
bool DeleteTheService(plat::SC_HANDLE manager) {
  plat::UniqueServiceHandle service(plat::OpenService(manager, SvcName, plat::SERVICE_ALL_ACCESS));
  if (!service.valid()) return false;
  if (plat::DeleteService(service.get())) return true;
  // Kept aside because logging and the stop requests below can change the last error. It is put
  // back before returning, so the operator sees why the deletion failed.
  const uint32_t error = plat::GetLastError();
  switch (error) {
    case plat::ERROR_ACCESS_DENIED:
      LogLastError("DeleteService failed ERROR_ACCESS_DENIED", 0, 1);
      break;
    case plat::ERROR_INVALID_HANDLE:
      LogLastError("DeleteService failed ERROR_INVALID_HANDLE", 0, 1);
      break;
    case plat::ERROR_SERVICE_MARKED_FOR_DELETE:
      LogLastError("DeleteService failed ERROR_SERVICE_MARKED_FOR_DELETE", 0, 1);
      StopMarkedService(service.get());
      break;
    default:
      LogLastError("DeleteService failed but why ??? ", 0, 1);
      break;
  }
  plat::SetLastError(error);
  return false;
}

// Runs one console action: the caption, the action, then "Done" or
// "Failed!!!"; a failure's reason (and the file or folder it is about) goes
// to standard error for the operator, and the program's exit code becomes 1.
void ConsoleAction(const char* caption, bool install) {
  std::fputs(caption, stdout);
  // The caption has no line end, so without the flush it could stay in the buffer while the action
  // waits for a service.
  std::fflush(stdout);
  // Clears any older error, which would otherwise be printed as this action's reason.
  plat::SetLastError(0);
  const bool ok = InstallService(install);
  // Read straight after the action, before the output calls can replace the last error.
  const std::string reason = LastErrorText();
  const std::string detail = plat::ServiceErrorDetail();
  std::puts(ok ? "Done" : "Failed!!!");
  std::fflush(stdout);
  if (ok) return;
  g_command_line_exit_code = 1;
  if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
}

}  // namespace

std::string ServiceCommandLine() {
  // The path is quoted even without blanks in it, so a folder name with a blank cannot split it
  // into two arguments.
  std::string command = "\"" + plat::ProgramPath() + "\"";
  if (!SvcParams.empty()) command += " " + plat::QuoteCommandLineArgument(SvcParams);
  return command;
}

bool InstallService(bool install) {
  plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
  if (!manager.valid()) return false;
  return install ? CreateTheService(manager.get()) : DeleteTheService(manager.get());
}

void ShowUsage() {
  std::fputs(SvcUsage.c_str(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

int CommandLineExitCode() { return g_command_line_exit_code; }

bool ParseCommandLine() {
  g_command_line_exit_code = 0;
  // The service manager may start the program without arguments, and that means run.
  if (plat::ParamCount() < 1) return true;
  const std::string first = plat::ParamStr(1);
  if (first == "-i") {
    ConsoleAction("Installing service... ", true);
    return false;
  }
  if (first == "-u") {
    ConsoleAction("Uninstalling service... ", false);
    return false;
  }
  if (first == "-h" || first == "/?") {
    ShowUsage();
    return false;
  }
  return true;
}
