// StartService: checks the service's record, starts its command in a defined
// environment and waits until the process's dispatcher has connected.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/command_line.h"
#include "platform/folders.h"
#include "platform/internal/service_database.h"
#include "platform/internal/service_environment.h"
#include "platform/internal/service_handle.h"
#include "platform/internal/service_trust.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/service_manager.h"

namespace plat {

namespace {

using namespace scm;

constexpr auto kStartPoll = std::chrono::milliseconds(10);

std::atomic<uint32_t> g_start_timeout_ms{30000};

StatusRecord StoppedRecord(uint32_t exit_code) {
  StatusRecord r;
  r.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  r.status.dwCurrentState = SERVICE_STOPPED;
  r.status.dwWin32ExitCode = exit_code;
  return r;
}

// Marks the start as failed; a service marked for deletion meanwhile goes.
bool FailStart(const std::string& root, const std::string& folder, uint32_t code,
               const std::string& detail) {
  {
    FolderLock lock(root);
    RemoveToken(folder);
    WriteStatus(folder, StoppedRecord(code));
    ServiceConfig config;
    if (ReadConfig(folder, &config) && config.delete_pending) RemoveServiceFolder(folder);
  }
  return Fail(code, detail);
}

// Fails a start before anything was spawned; the status shows why.
pid_t FailLaunch(const std::string& folder, uint32_t code, const std::string& detail) {
  WriteStatus(folder, StoppedRecord(code));
  Fail(code, detail);
  return -1;
}

// The record's command, checked before anything runs. Returns the program's
// absolute path, or "" with the error set.
std::string CheckedProgram(const ScHandle& s, ServiceConfig* config,
                           std::vector<std::string>* args) {
  std::string problem;
  if (!ReadConfigForStart(s.root, s.folder, config, &problem)) {
    if (errno == EACCES || errno == ELOOP) Fail(ERROR_ACCESS_DENIED, problem);
    else FailConfigRead(s.folder);
    return "";
  }
  if (config->delete_pending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE), "";
  if (config->start_type == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED), "";
  if (ServiceActive(s.folder)) return Fail(ERROR_SERVICE_ALREADY_RUNNING), "";
  *args = SplitCommandLine(config->command_line);
  uint32_t error = ERROR_FILE_NOT_FOUND;
  std::string path = FindProgram(args->empty() ? "" : (*args)[0], kServiceSearchPath,
                                 kServiceWorkingFolder, &error, &problem);
  if (path.empty()) {
    FailLaunch(s.folder, error, problem);
    return "";
  }
  if (!ProgramSafeToRun(path, &problem)) {
    FailLaunch(s.folder, ERROR_ACCESS_DENIED, problem);
    return "";
  }
  return path;
}

// First half of a start, under the database lock: checks, token, pending
// status, spawn. Returns the new process id, or -1 with the error set.
pid_t LaunchService(const ScHandle& s) {
  FolderLock lock(s.root);
  if (!lock.locked()) return FailErrno(errno, s.root + ": cannot lock"), -1;
  ServiceConfig config;
  std::vector<std::string> args;
  std::string path = CheckedProgram(s, &config, &args);
  if (path.empty()) return -1;
  std::string token = NewStartToken();
  if (token.empty()) return FailLaunch(s.folder, ERROR_GEN_FAILURE, "no random start token");
  // Until the dispatcher reports, the start is pending on behalf of this process.
  StatusRecord pending;
  pending.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  pending.status.dwCurrentState = SERVICE_START_PENDING;
  pending.pid = getpid();
  pending.start_time = ProcessStartTime(getpid());
  RemoveProcessEnd(s.folder);
  if (!WriteToken(s.folder, token) || !WriteStatus(s.folder, pending))
    return FailErrno(errno, s.folder), -1;
  // The program checked above runs, as the service's own: in a session of
  // its own, with a defined environment and nothing of the caller's.
  ProcessOptions options;
  options.program = path;
  options.working_folder = kServiceWorkingFolder;
  options.inherit_environment = false;
  options.environment = ServiceEnvironment(s.root, config.name, token);
  options.input = options.output = options.error = StreamMode::kNull;
  const pid_t pid = StartDetached(args, options, ProcessEndPath(s.folder));
  if (pid < 0) {
    const uint32_t error = GetLastError();
    RemoveToken(s.folder);
    return FailLaunch(s.folder, error, path + ": could not be started");
  }
  return pid;
}

// Why a started process ended before it connected, as its monitor recorded.
std::string EndedEarly(const std::string& folder, pid_t pid) {
  ProcessEnd end;
  std::string how = "ended";
  if (ReadProcessEnd(folder, &end) && end.pid == pid) {
    ServiceProcessExit exit{true, static_cast<uint32_t>(pid), end.signal, end.status};
    how = DescribeProcessExit(exit);
  }
  return "process " + std::to_string(pid) + " " + how +
         " before its dispatcher connected to the service manager";
}

// Second half, without the lock: wait until the dispatcher has reported
// (its record carries its pid) or the process has gone.
bool AwaitDispatcher(const ScHandle& s, pid_t pid) {
  const uint32_t timeout_ms = g_start_timeout_ms.load();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Liveness first: a process gone before its record shows never connected.
    bool alive = ProcessAlive(pid, 0);
    StatusRecord record;
    if (ReadStatus(s.folder, &record) && record.pid == pid) return Succeed();
    if (!alive) return FailStart(s.root, s.folder, ERROR_PROCESS_ABORTED, EndedEarly(s.folder, pid));
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      return FailStart(s.root, s.folder, ERROR_SERVICE_REQUEST_TIMEOUT,
                       "process " + std::to_string(pid) + " did not connect within " +
                           std::to_string(timeout_ms) + " ms; it was killed");
    }
    std::this_thread::sleep_for(kStartPoll);
  }
}

}  // namespace

void SetServiceStartTimeout(uint32_t milliseconds) { g_start_timeout_ms = milliseconds; }

bool StartService(SC_HANDLE service) {
  ScHandle* s = AsService(service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!(s->access & SERVICE_START)) return Fail(ERROR_ACCESS_DENIED);
  pid_t pid = LaunchService(*s);
  if (pid < 0) return false;
  return AwaitDispatcher(*s, pid);
}

}  // namespace plat
