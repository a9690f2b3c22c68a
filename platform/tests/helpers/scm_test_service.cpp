// A small service for the service manager tests, written against the API
// alone. Usage: scm_test_service LOG_FILE [shutdown]
//   Appends "control N" to LOG_FILE for each control it gets; with "shutdown"
//   it also accepts SERVICE_CONTROL_SHUTDOWN. STOP and SHUTDOWN end it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/last_error.h"
#include "platform/service_manager.h"

namespace {

std::string g_log_path;
bool g_accept_shutdown = false;
std::mutex g_mu;
std::condition_variable g_cv;
bool g_stop = false;
plat::SERVICE_STATUS_HANDLE g_handle = nullptr;

void Report(uint32_t state, uint32_t accepted) {
  plat::SERVICE_STATUS status;
  status.dwServiceType = plat::SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = accepted;
  plat::SetServiceStatus(g_handle, &status);
}

void Log(const std::string& line) {
  if (FILE* f = std::fopen(g_log_path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void Handler(uint32_t control) {
  Log("control " + std::to_string(control));
  if (control == plat::SERVICE_CONTROL_STOP || control == plat::SERVICE_CONTROL_SHUTDOWN) {
    Report(plat::SERVICE_STOP_PENDING, 0);
    std::lock_guard<std::mutex> lock(g_mu);
    g_stop = true;
    g_cv.notify_all();
  }
}

void ServiceMain(uint32_t argc, char** argv) {
  g_handle = plat::RegisterServiceCtrlHandler(argc > 0 ? argv[0] : "", Handler);
  if (!g_handle) return;
  uint32_t accepted = plat::SERVICE_ACCEPT_STOP;
  if (g_accept_shutdown) accepted |= plat::SERVICE_ACCEPT_SHUTDOWN;
  Report(plat::SERVICE_RUNNING, accepted);
  {
    // Bounded, so a failed test leaves no service behind for long.
    std::unique_lock<std::mutex> lock(g_mu);
    g_cv.wait_for(lock, std::chrono::seconds(60), [] { return g_stop; });
  }
  Log("stopped");
  Report(plat::SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scm_test_service LOG_FILE [shutdown]\n");
    return 2;
  }
  g_log_path = argv[1];
  g_accept_shutdown = argc > 2 && std::strcmp(argv[2], "shutdown") == 0;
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
