// Operator tool for the service database.
//
//   scmtool query NAME    state, accepted controls, exit codes, process id
//   scmtool config NAME   the registration
//   scmtool start NAME    starts the service and waits while it is starting
//   scmtool stop NAME     sends STOP and waits while it is stopping
//   scmtool delete NAME   deletes it (a running service when it ends)
//
// Errors go to stderr with the system's text and number; the exit code is
// then 1 (2 for a usage error).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/last_error.h"
#include "platform/service_manager.h"

namespace {

using namespace plat;

constexpr auto kWaitLimit = std::chrono::seconds(30);
constexpr auto kWaitPoll = std::chrono::milliseconds(100);

int Failed(const char* what) {
  uint32_t code = GetLastError();
  std::fprintf(stderr, "scmtool: %s failed: %s (%u)\n", what, SystemErrorMessage(code).c_str(),
               code);
  return 1;
}

const char* StateName(uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
  }
}

std::string ControlNames(uint32_t accepted) {
  std::string names;
  if (accepted & SERVICE_ACCEPT_STOP) names += " STOP";
  if (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) names += " PAUSE_CONTINUE";
  if (accepted & SERVICE_ACCEPT_SHUTDOWN) names += " SHUTDOWN";
  return names.empty() ? " NONE" : names;
}

int PrintStatus(SC_HANDLE service, const std::string& name) {
  SERVICE_STATUS_PROCESS s;
  if (!QueryServiceStatusEx(service, &s)) return Failed("QueryServiceStatus");
  std::printf("SERVICE_NAME: %s\n", name.c_str());
  std::printf("STATE: %u %s\n", s.dwCurrentState, StateName(s.dwCurrentState));
  std::printf("CONTROLS_ACCEPTED: 0x%x%s\n", s.dwControlsAccepted,
              ControlNames(s.dwControlsAccepted).c_str());
  std::printf("WIN32_EXIT_CODE: %u\n", s.dwWin32ExitCode);
  std::printf("SERVICE_EXIT_CODE: %u\n", s.dwServiceSpecificExitCode);
  std::printf("CHECKPOINT: %u\nWAIT_HINT: %u\n", s.dwCheckPoint, s.dwWaitHint);
  std::printf("PID: %u\n", s.dwProcessId);
  return 0;
}

int PrintConfig(SC_HANDLE service, const std::string& name) {
  QUERY_SERVICE_CONFIG c;
  if (!QueryServiceConfig(service, &c)) return Failed("QueryServiceConfig");
  std::printf("SERVICE_NAME: %s\n", name.c_str());
  std::printf("TYPE: 0x%x\nSTART_TYPE: %u\nERROR_CONTROL: %u\n", c.dwServiceType,
              c.dwStartType, c.dwErrorControl);
  std::printf("BINARY_PATH_NAME: %s\n", c.lpBinaryPathName.c_str());
  std::printf("LOAD_ORDER_GROUP: %s\n", c.lpLoadOrderGroup.c_str());
  std::printf("DEPENDENCIES: %s\n", c.lpDependencies.c_str());
  std::printf("DISPLAY_NAME: %s\n", c.lpDisplayName.c_str());
  std::printf("SERVICE_START_NAME: %s\n", c.lpServiceStartName.c_str());
  return 0;
}

// Polls while the service is in `pending`, at most kWaitLimit.
void WaitWhile(SC_HANDLE service, uint32_t pending) {
  auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  SERVICE_STATUS s;
  while (QueryServiceStatus(service, &s) && s.dwCurrentState == pending &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kWaitPoll);
}

int Run(const std::string& command, const std::string& name) {
  bool changes = command == "delete";
  SC_HANDLE manager = OpenSCManager("", changes ? SC_MANAGER_ALL_ACCESS : SC_MANAGER_CONNECT);
  if (!manager) return Failed("OpenSCManager");
  uint32_t access = SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | SERVICE_START | SERVICE_STOP;
  if (changes) access = SERVICE_ALL_ACCESS;
  SC_HANDLE service = OpenService(manager, name, access);
  int rc = 0;
  if (!service) {
    rc = Failed("OpenService");
  } else if (command == "query") {
    rc = PrintStatus(service, name);
  } else if (command == "config") {
    rc = PrintConfig(service, name);
  } else if (command == "start") {
    if (!StartService(service)) {
      rc = Failed("StartService");
    } else {
      WaitWhile(service, SERVICE_START_PENDING);
      rc = PrintStatus(service, name);
    }
  } else if (command == "stop") {
    SERVICE_STATUS s;
    if (!ControlService(service, SERVICE_CONTROL_STOP, &s)) {
      rc = Failed("ControlService");
    } else {
      WaitWhile(service, SERVICE_STOP_PENDING);
      rc = PrintStatus(service, name);
    }
  } else if (command == "delete") {
    if (!DeleteService(service)) {
      rc = Failed("DeleteService");
    } else {
      std::printf("%s deleted\n", name.c_str());
    }
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc == 3 ? argv[1] : "";
  if (command != "query" && command != "config" && command != "start" && command != "stop" &&
      command != "delete") {
    std::fprintf(stderr, "usage: scmtool query|config|start|stop|delete NAME\n");
    return 2;
  }
  return Run(command, argv[2]);
}
