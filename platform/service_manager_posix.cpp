// Control side of the service manager: the database calls and starting,

#include "platform/environment.h"
// controlling and querying services. The service side is in
// service_dispatcher_posix.cpp.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/command_line.h"
#include "platform/last_error.h"
#include "platform/service_control_channel.h"
#include "platform/service_database.h"
#include "platform/service_manager.h"
#include "platform/service_spawn.h"

extern char** environ;

namespace plat {

struct ScHandle {
  enum Kind : uint32_t { kManager = 0x53434d48, kService = 0x53565348 };
  Kind kind;
  std::string root;
  std::string name;  // service name as registered
  std::string folder;
  uint32_t access = 0;
};

namespace {

using namespace scm;

constexpr char kDefaultRoot[] = "/var/lib/dorvik-gw/services";
constexpr int kControlReplyTimeoutMs = 30000;
constexpr auto kStartPoll = std::chrono::milliseconds(10);

// Rights that change the database and so need a writable root.
constexpr uint32_t kManagerWriteRights = SC_MANAGER_CREATE_SERVICE | 0x0008 /* lock */ |
                                         0x0020 /* boot config */ | 0xD0000 /* DELETE, WRITE_DAC, WRITE_OWNER */;
constexpr uint32_t kServiceWriteRights = SERVICE_CHANGE_CONFIG | 0xD0000;

std::atomic<uint32_t> g_start_timeout_ms{30000};


SC_HANDLE FailHandle(uint32_t code) {
  SetLastError(code);
  return nullptr;
}

bool Succeed() {
  SetLastError(ERROR_SUCCESS);
  return true;
}

ScHandle* AsManager(SC_HANDLE h) { return h && h->kind == ScHandle::kManager ? h : nullptr; }
ScHandle* AsService(SC_HANDLE h) { return h && h->kind == ScHandle::kService ? h : nullptr; }

// The Win32 error for a config record that could not be read.
uint32_t ConfigReadError() {
  return errno == ENOENT || errno == ENOTDIR ? ERROR_SERVICE_DOES_NOT_EXIST : ERROR_INVALID_DATA;
}

bool ValidCreateParameters(uint32_t service_type, uint32_t start_type, uint32_t error_control,
                           const std::string& command_line) {
  return service_type == SERVICE_WIN32_OWN_PROCESS &&
         (start_type == SERVICE_AUTO_START || start_type == SERVICE_DEMAND_START ||
          start_type == SERVICE_DISABLED) &&
         error_control <= 3 && !command_line.empty();
}

// A new name or display name clashes with any name or display name taken.
bool NameTaken(const std::string& root, const std::string& name, const std::string& display) {
  for (const std::string& folder : ListServiceFolders(root)) {
    ServiceConfig other;
    if (!ReadConfig(folder, &other)) continue;
    if (SameServiceName(other.name, display) || SameServiceName(other.display_name, name) ||
        SameServiceName(other.display_name, display))
      return true;
  }
  return false;
}

std::vector<std::string> ServiceEnvironment(const std::string& root, const std::string& name,
                                            const std::string& token) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    if (key != kRootVariable && key != kServiceNameVariable && key != kStartTokenVariable)
      env.push_back(entry);
  }
  env.push_back(std::string(kRootVariable) + "=" + root);
  env.push_back(std::string(kServiceNameVariable) + "=" + name);
  env.push_back(std::string(kStartTokenVariable) + "=" + token);
  return env;
}

StatusRecord StoppedRecord(uint32_t exit_code) {
  StatusRecord r;
  r.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  r.status.dwCurrentState = SERVICE_STOPPED;
  r.status.dwWin32ExitCode = exit_code;
  return r;
}

// Marks the start as failed; a service marked for deletion meanwhile goes.
bool FailStart(const std::string& root, const std::string& folder, uint32_t code) {
  {
    DatabaseLock lock(root);
    RemoveToken(folder);
    WriteStatus(folder, StoppedRecord(code));
    ServiceConfig config;
    if (ReadConfig(folder, &config) && config.delete_pending) RemoveServiceFolder(folder);
  }
  return FailWith(code);
}

// First half of a start, under the database lock: checks, token, pending
// status, spawn. Returns the new process id, or -1 with the error set.
pid_t LaunchService(const ScHandle& s) {
  DatabaseLock lock(s.root);
  if (!lock.locked()) return FailWith(ERROR_ACCESS_DENIED), -1;
  ServiceConfig config;
  if (!ReadConfig(s.folder, &config)) return FailWith(ConfigReadError()), -1;
  if (config.delete_pending) return FailWith(ERROR_SERVICE_MARKED_FOR_DELETE), -1;
  if (config.start_type == SERVICE_DISABLED) return FailWith(ERROR_SERVICE_DISABLED), -1;
  if (ServiceActive(s.folder)) return FailWith(ERROR_SERVICE_ALREADY_RUNNING), -1;

  std::vector<std::string> args = SplitCommandLine(config.command_line);
  uint32_t error = ERROR_FILE_NOT_FOUND;
  std::string path = args.empty() ? "" : ResolveProgram(args[0], &error);
  std::string token = NewStartToken();
  if (path.empty() || token.empty()) {
    if (token.empty()) error = ERROR_GEN_FAILURE;
    WriteStatus(s.folder, StoppedRecord(error));
    return FailWith(error), -1;
  }
  // Until the dispatcher reports, the start is pending on behalf of this process.
  StatusRecord pending;
  pending.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  pending.status.dwCurrentState = SERVICE_START_PENDING;
  pending.pid = getpid();
  pending.start_time = ProcessStartTime(getpid());
  if (!WriteToken(s.folder, token) || !WriteStatus(s.folder, pending)) {
    SetLastErrorFromErrno(errno);
    return -1;
  }
  SpawnResult spawned =
      SpawnDetached(path, args, ServiceEnvironment(s.root, config.name, token));
  if (spawned.error != 0) {
    RemoveToken(s.folder);
    WriteStatus(s.folder, StoppedRecord(spawned.error));
    return FailWith(spawned.error), -1;
  }
  return spawned.pid;
}

// Second half, without the lock: wait until the dispatcher has reported
// (its record carries its pid) or the process has gone.
bool AwaitDispatcher(const ScHandle& s, pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(g_start_timeout_ms.load());
  for (;;) {
    // Liveness first: a process gone before its record shows never connected.
    bool alive = ProcessAlive(pid, 0);
    StatusRecord record;
    if (ReadStatus(s.folder, &record) && record.pid == pid) return Succeed();
    if (!alive) return FailStart(s.root, s.folder, ERROR_PROCESS_ABORTED);
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      return FailStart(s.root, s.folder, ERROR_SERVICE_REQUEST_TIMEOUT);
    }
    std::this_thread::sleep_for(kStartPoll);
  }
}

bool FolderWritable(const std::string& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The right ControlService needs for `control`; 0 for a control that may not be sent.
uint32_t RightForControl(uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP: return SERVICE_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: return SERVICE_PAUSE_CONTINUE;
    case SERVICE_CONTROL_INTERROGATE: return SERVICE_INTERROGATE;
    default: return control >= 128 && control <= 255 ? uint32_t{SERVICE_USER_DEFINED_CONTROL} : 0u;
  }
}

}  // namespace

std::string ServiceDatabaseRoot() {
  std::string root = EnvOr(kRootVariable, kDefaultRoot);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void SetServiceStartTimeout(uint32_t milliseconds) { g_start_timeout_ms = milliseconds; }

SC_HANDLE OpenSCManager(const std::string& machine, uint32_t access) {
  if (!machine.empty()) return FailHandle(ERROR_INVALID_PARAMETER);
  std::string root = ServiceDatabaseRoot();
  if ((access & kManagerWriteRights) && !EnsureWritableFolder(root))
    return FailHandle(ERROR_ACCESS_DENIED);
  SetLastError(ERROR_SUCCESS);
  return new ScHandle{ScHandle::kManager, root, "", "", access};
}

SC_HANDLE CreateService(SC_HANDLE manager, const std::string& name,
                        const std::string& display_name, uint32_t access,
                        uint32_t service_type, uint32_t start_type, uint32_t error_control,
                        const std::string& command_line, const std::string& load_order_group,
                        const std::string& dependencies, const std::string& account,
                        const std::string& password) {
  (void)password;  // never stored: the service runs as the starting user
  ScHandle* m = AsManager(manager);
  if (!m) return FailHandle(ERROR_INVALID_HANDLE);
  if (!(m->access & SC_MANAGER_CREATE_SERVICE)) return FailHandle(ERROR_ACCESS_DENIED);
  if (!IsValidServiceName(name)) return FailHandle(ERROR_INVALID_NAME);
  if (!ValidCreateParameters(service_type, start_type, error_control, command_line))
    return FailHandle(ERROR_INVALID_PARAMETER);

  ServiceConfig config;
  config.name = name;
  config.display_name = display_name.empty() ? name : display_name;
  config.service_type = service_type;
  config.start_type = start_type;
  config.error_control = error_control;
  config.command_line = command_line;
  config.load_order_group = load_order_group;
  config.dependencies = dependencies;
  config.account = account.empty() ? "LocalSystem" : account;

  DatabaseLock lock(m->root);
  if (!lock.locked()) return FailHandle(ERROR_ACCESS_DENIED);
  std::string folder = ServiceFolder(m->root, name);
  ServiceConfig existing;
  if (ReadConfig(folder, &existing)) {
    if (!existing.delete_pending) return FailHandle(ERROR_SERVICE_EXISTS);
    if (ServiceActive(folder)) return FailHandle(ERROR_SERVICE_MARKED_FOR_DELETE);
  }
  // Whatever is left under this name (a deleted service whose process died,
  // remains of an interrupted removal) goes before the new record.
  RemoveServiceFolder(folder);
  if (NameTaken(m->root, name, config.display_name)) return FailHandle(ERROR_SERVICE_EXISTS);
  if (mkdir(folder.c_str(), 0755) != 0 || !WriteConfig(folder, config)) {
    SetLastErrorFromErrno(errno);
    RemoveServiceFolder(folder);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return new ScHandle{ScHandle::kService, m->root, name, folder, access};
}

SC_HANDLE OpenService(SC_HANDLE manager, const std::string& name, uint32_t access) {
  ScHandle* m = AsManager(manager);
  if (!m) return FailHandle(ERROR_INVALID_HANDLE);
  if (!IsValidServiceName(name)) return FailHandle(ERROR_INVALID_NAME);
  std::string folder = ServiceFolder(m->root, name);
  ServiceConfig config;
  if (!ReadConfig(folder, &config)) return FailHandle(ConfigReadError());
  // A deleted service whose process died without removing it goes now.
  if (config.delete_pending && RemoveIfDeletedAndStopped(m->root, folder))
    return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
  if ((access & kServiceWriteRights) && !FolderWritable(folder))
    return FailHandle(ERROR_ACCESS_DENIED);
  SetLastError(ERROR_SUCCESS);
  return new ScHandle{ScHandle::kService, m->root, config.name, folder, access};
}

bool CloseServiceHandle(SC_HANDLE handle) {
  if (!AsManager(handle) && !AsService(handle)) return FailWith(ERROR_INVALID_HANDLE);
  delete handle;
  return Succeed();
}

bool DeleteService(SC_HANDLE service) {
  ScHandle* s = AsService(service);
  if (!s) return FailWith(ERROR_INVALID_HANDLE);
  if (!(s->access & SERVICE_DELETE)) return FailWith(ERROR_ACCESS_DENIED);
  DatabaseLock lock(s->root);
  if (!lock.locked()) return FailWith(ERROR_ACCESS_DENIED);
  ServiceConfig config;
  if (!ReadConfig(s->folder, &config)) return FailWith(ConfigReadError());
  if (config.delete_pending) return FailWith(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (ServiceActive(s->folder)) {
    // The dispatcher removes the record when the process ends.
    config.delete_pending = true;
    if (!WriteConfig(s->folder, config)) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    return Succeed();
  }
  if (!RemoveServiceFolder(s->folder)) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return Succeed();
}

bool StartService(SC_HANDLE service) {
  ScHandle* s = AsService(service);
  if (!s) return FailWith(ERROR_INVALID_HANDLE);
  if (!(s->access & SERVICE_START)) return FailWith(ERROR_ACCESS_DENIED);
  pid_t pid = LaunchService(*s);
  if (pid < 0) return false;
  return AwaitDispatcher(*s, pid);
}

bool ControlService(SC_HANDLE service, uint32_t control, SERVICE_STATUS* status) {
  ScHandle* s = AsService(service);
  if (!s) return FailWith(ERROR_INVALID_HANDLE);
  if (!status) return FailWith(ERROR_INVALID_PARAMETER);
  uint32_t right = RightForControl(control);
  if (right == 0) return FailWith(ERROR_INVALID_PARAMETER);
  if (!(s->access & right)) return FailWith(ERROR_ACCESS_DENIED);
  ServiceConfig config;
  if (!ReadConfig(s->folder, &config)) return FailWith(ConfigReadError());

  StatusRecord current = EffectiveStatus(s->folder);
  *status = current.status;
  if (current.status.dwCurrentState == SERVICE_STOPPED) return FailWith(ERROR_SERVICE_NOT_ACTIVE);
  int fd = ConnectControlSocket(s->folder, kControlReplyTimeoutMs);
  if (fd < 0) {
    // Alive but not listening yet: still starting.
    return FailWith(ServiceActive(s->folder) ? ERROR_SERVICE_CANNOT_ACCEPT_CTRL
                                         : ERROR_SERVICE_NOT_ACTIVE);
  }
  ControlRequest request;
  request.control = control;
  ControlReply reply;
  bool ok = SendExactly(fd, &request, sizeof request) && ReceiveExactly(fd, &reply, sizeof reply);
  int err = errno;
  close(fd);
  if (!ok) {
    return FailWith(err == EAGAIN || err == EWOULDBLOCK ? ERROR_SERVICE_REQUEST_TIMEOUT
                                                     : ERROR_SERVICE_NOT_ACTIVE);
  }
  if (reply.magic != kControlMagic) return FailWith(ERROR_INVALID_DATA);
  *status = reply.status;
  if (reply.error != 0) return FailWith(reply.error);
  return Succeed();
}

bool QueryServiceStatusEx(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
  ScHandle* s = AsService(service);
  if (!s) return FailWith(ERROR_INVALID_HANDLE);
  if (!status) return FailWith(ERROR_INVALID_PARAMETER);
  if (!(s->access & SERVICE_QUERY_STATUS)) return FailWith(ERROR_ACCESS_DENIED);
  ServiceConfig config;
  if (!ReadConfig(s->folder, &config)) return FailWith(ConfigReadError());
  StatusRecord r = EffectiveStatus(s->folder);
  *status = SERVICE_STATUS_PROCESS{r.status.dwServiceType,   r.status.dwCurrentState,
                                   r.status.dwControlsAccepted, r.status.dwWin32ExitCode,
                                   r.status.dwServiceSpecificExitCode,
                                   r.status.dwCheckPoint,    r.status.dwWaitHint,
                                   static_cast<uint32_t>(r.pid), 0};
  return Succeed();
}

bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  if (!status) return FailWith(ERROR_INVALID_PARAMETER);
  SERVICE_STATUS_PROCESS full;
  if (!QueryServiceStatusEx(service, &full)) return false;
  *status = SERVICE_STATUS{full.dwServiceType,     full.dwCurrentState,
                           full.dwControlsAccepted, full.dwWin32ExitCode,
                           full.dwServiceSpecificExitCode, full.dwCheckPoint,
                           full.dwWaitHint};
  return true;
}

bool QueryServiceConfig(SC_HANDLE service, QUERY_SERVICE_CONFIG* config) {
  ScHandle* s = AsService(service);
  if (!s) return FailWith(ERROR_INVALID_HANDLE);
  if (!config) return FailWith(ERROR_INVALID_PARAMETER);
  if (!(s->access & SERVICE_QUERY_CONFIG)) return FailWith(ERROR_ACCESS_DENIED);
  ServiceConfig c;
  if (!ReadConfig(s->folder, &c)) return FailWith(ConfigReadError());
  config->dwServiceType = c.service_type;
  config->dwStartType = c.start_type;
  config->dwErrorControl = c.error_control;
  config->lpBinaryPathName = c.command_line;
  config->lpLoadOrderGroup = c.load_order_group;
  config->lpDependencies = c.dependencies;
  config->lpServiceStartName = c.account;
  config->lpDisplayName = c.display_name;
  return Succeed();
}

}  // namespace plat
