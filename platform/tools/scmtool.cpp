// Operator tool for the service database; see Usage() below.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"

namespace {

using namespace plat;

// Applies to each WaitWhile call on its own, so a start that goes on to a second wait gets a fresh
// 30 s. The figure is also written out by hand in kUsage and in the "after 30 s" messages; change
// them together.
constexpr auto kWaitLimit = std::chrono::seconds(30);
// At this interval one full wait makes about 300 status queries.
constexpr auto kWaitPoll = std::chrono::milliseconds(100);

// Exit codes.
constexpr int kDone = 0;
// What Failed returns, whichever call it reports.
constexpr int kCallFailed = 1;
constexpr int kUsageError = 2;
// Kept apart from kCallFailed: here StartService itself succeeded, and the service ended
// afterwards.
constexpr int kStoppedEarly = 3;
constexpr int kStillPending = 4;

// Goes to stdout when asked for and to stderr on a usage error. The exit codes listed here repeat
// the constants above, so a new or changed code needs both edits.
const char kUsage[] =
    "usage: scmtool COMMAND [NAME]\n"
    "  list          the registered services: name, state, display name (tab-separated)\n"
    "  query NAME    state, accepted controls, exit codes, process id\n"
    "  config NAME   the registration\n"
    "  start NAME    starts the service and waits (30 s at most) while it is starting\n"
    "  stop NAME     sends STOP and waits (30 s at most) while it is stopping\n"
    "  delete NAME   deletes it (a running service when it ends; a damaged record too)\n"
    "  start-auto    starts every service of start type 2 (automatic) that is not running,\n"
    "                in the order of list, each as start does; one line a service:\n"
    "                \"NAME: started\" or \"NAME: already running\" on stdout, what failed\n"
    "                on stderr; the others are still started when one fails\n"
    "  --help, -h    this text\n"
    "The service database is the folder GW_SCM_ROOT (default /var/lib/dorvik-gw/services;\n"
    "a relative folder is taken from the current folder).\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  the service manager refused or failed the request (the reason on stderr)\n"
    "  2  usage error\n"
    "  3  start: the service stopped before it reported running\n"
    "  4  start or stop: the service was still pending after 30 s\n"
    "  start-auto gives 0 when every automatic service runs afterwards, else the code of\n"
    "  the first that failed.\n";

// Call it directly after the call that failed: it reports the thread's last error, which a later
// call may replace. It returns the exit code, so callers can write "return Failed(...)".
int Failed(const char* what) {
  // Read before anything else runs, since the printing and message calls below could change the
  // last error.
  uint32_t code = GetLastError();
  std::fprintf(stderr, "scmtool: %s failed: %s (%u)\n", what, SystemErrorMessage(code).c_str(),
               code);
  std::string detail = ServiceErrorDetail();
  if (!detail.empty()) std::fprintf(stderr, "scmtool: %s\n", detail.c_str());
  return kCallFailed;
}

// A value outside the list, such as the 0 that WaitWhile gives for an unreadable state, comes out
// as UNKNOWN.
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

// Each name brings its own leading space, so PrintStatus can put the result straight after the
// hexadecimal mask: STOP and SHUTDOWN together give " STOP SHUTDOWN".
std::string ControlNames(uint32_t accepted) {
  std::string names;
  if (accepted & SERVICE_ACCEPT_STOP) names += " STOP";
  if (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) names += " PAUSE_CONTINUE";
  if (accepted & SERVICE_ACCEPT_SHUTDOWN) names += " SHUTDOWN";
  return names.empty() ? " NONE" : names;
}

// A display name on one line: control characters escaped.
std::string OneLine(const std::string& text) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up (UTF-8 text) pass through unchanged; as negative signed
  // values they would test below 0x20 and be escaped.
  for (unsigned char c : text) {
    // The backslash is doubled too, so that a real tab (written \t) can be told from a backslash
    // followed by the letter t (written \\t).
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c == 0x7f) {
      // An escape such as \x1b takes four characters and the terminator, five of the eight bytes.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Makes both queries before it prints, so a failed one leaves no partial report on stdout. Start
// and Stop also use it and pass on its result when it is not kDone.
int PrintStatus(SC_HANDLE service, const std::string& name) {
  SERVICE_STATUS_PROCESS s;
  if (!QueryServiceStatusEx(service, &s)) return Failed("QueryServiceStatus");
  ServiceProcessExit exit;
  if (!QueryServiceProcessExit(service, &exit)) return Failed("QueryServiceProcessExit");
  std::printf("SERVICE_NAME: %s\n", name.c_str());
  std::printf("STATE: %u %s\n", s.dwCurrentState, StateName(s.dwCurrentState));
  std::printf("CONTROLS_ACCEPTED: 0x%x%s\n", s.dwControlsAccepted,
              ControlNames(s.dwControlsAccepted).c_str());
  std::printf("WIN32_EXIT_CODE: %u\n", s.dwWin32ExitCode);
  std::printf("SERVICE_EXIT_CODE: %u\n", s.dwServiceSpecificExitCode);
  std::printf("CHECKPOINT: %u\nWAIT_HINT: %u\n", s.dwCheckPoint, s.dwWaitHint);
  std::printf("PID: %u\n", s.dwProcessId);
  // A process exit is shown only once the service is STOPPED; in any other state the recorded end
  // is left out.
  if (exit.ended && s.dwCurrentState == SERVICE_STOPPED)
    std::printf("LAST_PROCESS: %u %s\n", exit.process_id, DescribeProcessExit(exit).c_str());
  return kDone;
}

// As in PrintStatus, the query comes first and a failure prints nothing on stdout. START_TYPE is
// the value that start-auto selects by.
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
  return kDone;
}

// An empty database prints nothing and still gives kDone. The display name comes last and goes
// through OneLine, so a tab or newline in it cannot add a column or a row.
int List(SC_HANDLE manager) {
  std::vector<ENUM_SERVICE_STATUS> services;
  if (!EnumServicesStatus(manager, &services)) return Failed("EnumServicesStatus");
  for (const ENUM_SERVICE_STATUS& s : services)
    std::printf("%s\t%s\t%s\n", s.lpServiceName.c_str(), StateName(s.ServiceStatus.dwCurrentState),
                OneLine(s.lpDisplayName).c_str());
  return kDone;
}

// Polls while the service is in `pending`, at most kWaitLimit; the state
// then, 0 when it cannot be read.
uint32_t WaitWhile(SC_HANDLE service, uint32_t pending) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
  auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  SERVICE_STATUS s;
  for (;;) {
    if (!QueryServiceStatus(service, &s)) return 0;
    // The state is read before the time is checked, so there is at least one query. On a timeout
    // the result is `pending` itself, which is how callers recognise it.
    if (s.dwCurrentState != pending || std::chrono::steady_clock::now() >= deadline)
      return s.dwCurrentState;
    std::this_thread::sleep_for(kWaitPoll);
  }
}

// The exit codes of a service that stopped, for the operator.
void ReportStoppedEarly(SC_HANDLE service, const std::string& name) {
  // Queries again because WaitWhile hands back only the state, not the exit codes. When a query
  // fails nothing is printed; the caller still returns kStoppedEarly.
  SERVICE_STATUS s;
  ServiceProcessExit exit;
  if (!QueryServiceStatus(service, &s) || !QueryServiceProcessExit(service, &exit)) return;
  std::string how = exit.ended ? ", process " + DescribeProcessExit(exit) : std::string();
  std::fprintf(stderr,
               "scmtool: %s stopped before it reported running: exit code %u (%s), "
               "service exit code %u%s\n",
               name.c_str(), s.dwWin32ExitCode, SystemErrorMessage(s.dwWin32ExitCode).c_str(),
               s.dwServiceSpecificExitCode, how.c_str());
}

// Starts the service and waits while it starts (or, when it gives up at
// once, while it stops); the state then. false when StartService failed.
bool StartAndWait(SC_HANDLE service, uint32_t* state) {
  // On failure `state` is not written and no further call is made, so the caller's Failed still
  // finds the error of StartService.
  if (!StartService(service)) return false;
  *state = WaitWhile(service, SERVICE_START_PENDING);
  // Without this second wait, a service going from START_PENDING through STOP_PENDING to STOPPED
  // would be reported as pending instead of stopped early.
  if (*state == SERVICE_STOP_PENDING) *state = WaitWhile(service, SERVICE_STOP_PENDING);
  return true;
}

int Start(SC_HANDLE service, const std::string& name) {
  uint32_t state = 0;
  if (!StartAndWait(service, &state)) return Failed("StartService");
  // Queries the service afresh, so the printed state may be newer than `state`; the exit code
  // below goes by `state`.
  int rc = PrintStatus(service, name);
  if (rc != kDone) return rc;
  if (state == SERVICE_STOPPED) {
    ReportStoppedEarly(service, name);
    return kStoppedEarly;
  }
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
    std::fprintf(stderr, "scmtool: %s is still %s after 30 s\n", name.c_str(), StateName(state));
    return kStillPending;
  }
  return kDone;
}

// One automatic service of start-auto: started unless it runs, with its
// line; the exit code of its outcome.
int StartAutomatic(SC_HANDLE service, const std::string& name) {
  SERVICE_STATUS s;
  // The service name goes into the message because start-auto reports on many services in one run.
  if (!QueryServiceStatus(service, &s)) return Failed((name + ": QueryServiceStatus").c_str());
  if (s.dwCurrentState != SERVICE_STOPPED) {
    std::printf("%s: already %s\n", name.c_str(),
                s.dwCurrentState == SERVICE_RUNNING ? "running" : StateName(s.dwCurrentState));
    std::fflush(stdout);
    return kDone;
  }
  uint32_t state = 0;
  if (!StartAndWait(service, &state)) return Failed((name + ": StartService").c_str());
  if (state == SERVICE_STOPPED) {
    ReportStoppedEarly(service, name);
    return kStoppedEarly;
  }
  if (state != SERVICE_RUNNING) {
    std::fprintf(stderr, "scmtool: %s is still %s after 30 s\n", name.c_str(), StateName(state));
    return kStillPending;
  }
  std::printf("%s: started\n", name.c_str());
  std::fflush(stdout);  // in order with the failures on stderr
  return kDone;
}

// start-auto: the services of start type automatic, in the order of list.
int StartAllAutomatic(SC_HANDLE manager) {
  // The list is taken once; a service registered during the run is not picked up.
  std::vector<ENUM_SERVICE_STATUS> services;
  if (!EnumServicesStatus(manager, &services)) return Failed("EnumServicesStatus");
  int rc = kDone;
  for (const ENUM_SERVICE_STATUS& entry : services) {
    const std::string& name = entry.lpServiceName;
    // Lives for one pass of the loop. Failed runs before it is destroyed, and thus while the last
    // error is still that of the failed call.
    UniqueServiceHandle service(
        OpenService(manager, name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START));
    QUERY_SERVICE_CONFIG config;
    int outcome = kDone;
    if (!service.valid()) {
      outcome = Failed((name + ": OpenService").c_str());
    } else if (!QueryServiceConfig(service.get(), &config)) {
      outcome = Failed((name + ": QueryServiceConfig").c_str());
    } else if (config.dwStartType == SERVICE_AUTO_START) {
      outcome = StartAutomatic(service.get(), name);
    }
    // Keeps the first failure and goes on: outcomes 0, 3, 1 give 3.
    if (rc == kDone) rc = outcome;
  }
  return rc;
}

int Stop(SC_HANDLE service, const std::string& name) {
  // Filled by ControlService but not used; the wait below reads the state itself.
  SERVICE_STATUS s;
  if (!ControlService(service, SERVICE_CONTROL_STOP, &s)) return Failed("ControlService");
  uint32_t state = WaitWhile(service, SERVICE_STOP_PENDING);
  int rc = PrintStatus(service, name);
  if (rc != kDone) return rc;
  // Still the state that was waited on, so the time ran out.
  if (state == SERVICE_STOP_PENDING) {
    std::fprintf(stderr, "scmtool: %s is still STOP_PENDING after 30 s\n", name.c_str());
    return kStillPending;
  }
  return kDone;
}

int Delete(SC_HANDLE service, const std::string& name) {
  if (!DeleteService(service)) return Failed("DeleteService");
  std::printf("%s deleted\n", name.c_str());
  return kDone;
}

// Only delete asks for full access; the other commands share one mask that covers querying,
// starting and stopping.
uint32_t ServiceAccess(const std::string& command) {
  if (command == "delete") return SERVICE_ALL_ACCESS;
  return SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | SERVICE_START | SERVICE_STOP;
}

int RunOnService(SC_HANDLE manager, const std::string& command, const std::string& name) {
  UniqueServiceHandle service(OpenService(manager, name, ServiceAccess(command)));
  if (!service.valid()) return Failed("OpenService");
  // The open succeeded, yet the last error can still tell of a damaged record. Test it before any
  // other call that may change it.
  if (GetLastError() == ERROR_INVALID_DATA)
    std::fprintf(stderr, "scmtool: warning: %s; deleting it\n", ServiceErrorDetail().c_str());
  // Delete is the fallback. A command added to TakesName needs its own branch here, or it would
  // delete the service.
  return command == "query"    ? PrintStatus(service.get(), name)
         : command == "config" ? PrintConfig(service.get(), name)
         : command == "start"  ? Start(service.get(), name)
         : command == "stop"   ? Stop(service.get(), name)
                               : Delete(service.get(), name);
}

// `name` is empty for list and start-auto, which return before it is used. The manager handle
// outlives the service handles opened under it.
int Run(const std::string& command, const std::string& name) {
  uint32_t access = command == "delete" ? SC_MANAGER_ALL_ACCESS
                                        : SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
  UniqueServiceHandle manager(OpenSCManager("", access));
  if (!manager.valid()) return Failed("OpenSCManager");
  if (command == "list") return List(manager.get());
  if (command == "start-auto") return StartAllAutomatic(manager.get());
  return RunOnService(manager.get(), command, name);
}

// Keep these names in step with the branches of RunOnService.
bool TakesName(const std::string& command) {
  for (const char* c : {"query", "config", "start", "stop", "delete"})
    if (command == c) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Without arguments this is empty, matches no command and ends in the usage error. The exact
  // argc tests below reject surplus arguments too, such as "list x".
  std::string command = argc > 1 ? argv[1] : "";
  if (argc == 2 && (command == "--help" || command == "-h")) {
    std::fputs(kUsage, stdout);
    return kDone;
  }
  if (argc == 2 && (command == "list" || command == "start-auto")) return Run(command, "");
  if (argc == 3 && TakesName(command)) return Run(command, argv[2]);
  std::fputs(kUsage, stderr);
  return kUsageError;
}
