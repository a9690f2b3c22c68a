// A small service for the service manager tests, written against the API
// alone. See kUsage below.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/last_error.h"
#include "platform/service_manager.h"
#include "vcl/CondVar.h"

extern char** environ;

namespace {

const char kUsage[] =
    "usage: scm_test_service LOG_FILE [OPTION...]\n"
    "Appends \"control N\" to LOG_FILE for each control it gets; STOP and SHUTDOWN end it.\n"
    "  shutdown      also accept SERVICE_CONTROL_SHUTDOWN\n"
    "  environment   first log \"cwd FOLDER\" and \"env NAME=VALUE\" for each variable\n"
    "  fail-start=N  report STOPPED with service-specific exit code N instead of RUNNING\n"
    "  abort-start   abort (SIGABRT) instead of reporting RUNNING\n"
    "  hold-stop     after STOP stay STOP_PENDING until an INTERROGATE comes\n"
    "  hold-start=H  stay START_PENDING with wait hint H ms (60 s at most); the checkpoint\n"
    "                grows by one each time the file LOG_FILE.progress appears (it is removed)\n";

// Must be set before options are read, because the environment option writes to the log while it
// is being parsed.
std::string g_log_path;
bool g_accept_shutdown = false;
bool g_abort_start = false;
bool g_hold_stop = false;
// Below 0 means the option was not given. The value 0 still ends the start with STOPPED, but as
// Report sees a zero code it sets no service-specific error.
int g_fail_start = -1;
long g_hold_start_hint = -1;
vcl::Mutex g_mu;
vcl::CondVar g_cv;
// Set once STOP or SHUTDOWN arrives. It stays apart from g_stop so that hold-stop can remember the
// request while ServiceMain keeps waiting.
bool g_stop_asked GUARDED_BY(g_mu) = false;
bool g_stop GUARDED_BY(g_mu) = false;
plat::SERVICE_STATUS_HANDLE g_handle = nullptr;

// A nonzero service_exit_code takes two fields: fail-start=3 puts 3 in dwServiceSpecificExitCode
// and ERROR_SERVICE_SPECIFIC_ERROR in dwWin32ExitCode, which marks the other field as the one to
// read. Needs g_handle, so ServiceMain registers the handler first.
void Report(uint32_t state, uint32_t accepted, uint32_t service_exit_code = 0,
            uint32_t wait_hint = 0) {
  plat::SERVICE_STATUS status;
  status.dwServiceType = plat::SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = accepted;
  status.dwWaitHint = wait_hint;
  if (service_exit_code != 0) {
    status.dwWin32ExitCode = plat::ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = service_exit_code;
  }
  plat::SetServiceStatus(g_handle, &status);
}

// Opens and closes the file for each line, so a line is on disk before the next step and survives
// a later abort. If the file cannot be opened the line is dropped.
void Log(const std::string& line) {
  if (FILE* f = std::fopen(g_log_path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void LogEnvironment() {
  char cwd[PATH_MAX];
  Log(std::string("cwd ") + (getcwd(cwd, sizeof cwd) ? cwd : "?"));
  for (char** e = environ; e && *e; ++e) Log(std::string("env ") + *e);
}

// Without hold-stop, a STOP sets both flags in one call. With it, STOP sets only g_stop_asked, and
// a later INTERROGATE sets g_stop; an INTERROGATE that comes before any STOP is just logged.
void Handler(uint32_t control) {
  Log("control " + std::to_string(control));
  const bool stop =
      control == plat::SERVICE_CONTROL_STOP || control == plat::SERVICE_CONTROL_SHUTDOWN;
  // Reported before g_stop is set: once ServiceMain wakes it reports STOPPED, and a late
  // STOP_PENDING could then overwrite the final state.
  if (stop) Report(plat::SERVICE_STOP_PENDING, 0);
  vcl::MutexLock lock(g_mu);
  if (stop) g_stop_asked = true;
  if (g_stop_asked && (!g_hold_stop || control == plat::SERVICE_CONTROL_INTERROGATE)) {
    g_stop = true;
    g_cv.NotifyAll();
  }
}

// Keeps one status object for the whole wait so that the checkpoint accumulates across reports.
void HoldStart(uint32_t wait_hint) {
  const std::string progress = g_log_path + ".progress";
  plat::SERVICE_STATUS status;
  status.dwServiceType = plat::SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = plat::SERVICE_START_PENDING;
  status.dwWaitHint = wait_hint;
  plat::SetServiceStatus(g_handle, &status);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    // A successful remove both detects the file and consumes it, so one appearance moves the
    // checkpoint by exactly one.
    if (std::remove(progress.c_str()) == 0) {
      ++status.dwCheckPoint;
      plat::SetServiceStatus(g_handle, &status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Report(plat::SERVICE_STOPPED, 0);
}

void ServiceMain(uint32_t argc, char** argv) {
  g_handle = plat::RegisterServiceCtrlHandler(argc > 0 ? argv[0] : "", Handler);
  if (!g_handle) return;
  if (g_abort_start) std::abort();
  if (g_hold_start_hint >= 0) {
    HoldStart(static_cast<uint32_t>(g_hold_start_hint));
    return;
  }
  // Checked last of the start options: abort-start wins over hold-start, and hold-start wins over
  // this one.
  if (g_fail_start >= 0) {
    Report(plat::SERVICE_STOPPED, 0, static_cast<uint32_t>(g_fail_start));
    return;
  }
  uint32_t accepted = plat::SERVICE_ACCEPT_STOP;
  if (g_accept_shutdown) accepted |= plat::SERVICE_ACCEPT_SHUTDOWN;
  Report(plat::SERVICE_RUNNING, accepted);
  {
    // Bounded, so a failed test leaves no service behind for long.
    vcl::MutexLock lock(g_mu);
    // The wait releases g_mu, which lets Handler take it and set the flag. The result is ignored,
    // so a timeout also ends in STOPPED.
    g_cv.WaitFor(lock, std::chrono::seconds(60), []() REQUIRES(g_mu) { return g_stop; });
  }
  Log("stopped");
  // Reports the controls it took while running: the manager must not show them.
  Report(plat::SERVICE_STOPPED, accepted);
}

// Both prefixes with a value are 11 characters long, so hold-start=3000 is parsed from "3000".
// Text that is not a number parses as 0, which still switches the option on.
bool ReadOption(const std::string& option) {
  if (option == "shutdown")
    g_accept_shutdown = true;
  else if (option == "environment")
    LogEnvironment();
  else if (option == "abort-start")
    g_abort_start = true;
  else if (option == "hold-stop")
    g_hold_stop = true;
  else if (option.rfind("hold-start=", 0) == 0)
    g_hold_start_hint = std::atol(option.c_str() + 11);
  else if (option.rfind("fail-start=", 0) == 0)
    g_fail_start = std::atoi(option.c_str() + 11);
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  g_log_path = argv[1];
  for (int i = 2; i < argc; ++i) {
    if (!ReadOption(argv[i])) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  plat::SERVICE_TABLE_ENTRY table[] = {{"ScmTestService", ServiceMain}, {nullptr, nullptr}};
  if (!plat::StartServiceCtrlDispatcher(table)) {
    if (plat::GetLastError() == plat::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
      std::printf("not started by the service manager\n");
    else
      std::printf("dispatcher failed: %u\n", plat::GetLastError());
    return 1;
  }
  return 0;
}
