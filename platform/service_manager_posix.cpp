// Control side of the service manager: the database calls, controlling and
// querying services. Starting one is in service_start_posix.cpp, the service
// side in service_dispatcher_posix.cpp.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/internal/service_control_channel.h"
#include "platform/internal/service_database.h"
#include "platform/internal/service_handle.h"
#include "platform/internal/service_trust.h"
#include "platform/internal/thread_text.h"
#include "platform/last_error.h"
#include "platform/service_manager.h"

namespace plat {

namespace scm {

namespace {
// One text per thread, so that two threads failing at once do not mix up their details. Fail
// overwrites it, also with an empty text, and Succeed clears it, so a later plain failure does not
// show an older file name.
thread_local internal::ThreadText t_detail;
}  // namespace

// The constant false lets a caller set the error and leave in one statement. Functions that return
// a handle go through FailHandle or add ", nullptr" instead.
bool Fail(uint32_t code, const std::string& detail) {
  SetLastError(code);
  t_detail.Set(detail);
  return false;
}

bool FailErrno(int err, const std::string& what) {
  return Fail(Win32ErrorFromErrno(err), what + ": " + std::strerror(err));
}

// Clears the detail along with the error code, so anything a caller wants to keep from an earlier
// failure must be copied before this runs.
bool Succeed() {
  SetLastError(ERROR_SUCCESS);
  t_detail.Clear();
  return true;
}

// To be called straight after a failed ReadConfig, since the cause is taken from errno. It is
// copied first because building the texts below may change it. EINVAL is how a damaged record
// shows itself, as opposed to a missing one.
bool FailConfigRead(const std::string& folder) {
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR)
    return Fail(ERROR_SERVICE_DOES_NOT_EXIST, ConfigPath(folder) + ": no such record");
  if (err == EINVAL) return Fail(ERROR_INVALID_DATA, ConfigPath(folder) + ": damaged record");
  return FailErrno(err, ConfigPath(folder));
}

}  // namespace scm

namespace {

using namespace scm;

constexpr int kControlReplyTimeoutMs = 30000;

// Rights that change the database and so need a writable root.
constexpr uint32_t kManagerWriteRights = SC_MANAGER_CREATE_SERVICE | 0x0008 /* lock */ |
                                         0x0020 /* boot config */ | 0xD0000 /* DELETE, WRITE_DAC, WRITE_OWNER */;
// With 0xD0000 as above, SERVICE_ALL_ACCESS (0xF01FF) leaves 0xD0002 and needs a writable folder,
// while SERVICE_START (0x0010) leaves 0 and does not.
constexpr uint32_t kServiceWriteRights = SERVICE_CHANGE_CONFIG | 0xD0000;

SC_HANDLE FailHandle(uint32_t code, const std::string& detail = std::string()) {
  Fail(code, detail);
  return nullptr;
}

// Success is recorded before the handle is returned, so a warning that goes with a handle has to
// be set after this call. The caller owns the object until CloseServiceHandle deletes it.
SC_HANDLE NewHandle(ScHandle handle) {
  Succeed();
  return new ScHandle(std::move(handle));
}

// The type is compared as a whole, not bit by bit: 0x10 passes, but 0x10 combined with another bit
// is refused.
bool ValidCreateParameters(uint32_t service_type, uint32_t start_type, uint32_t error_control,
                           const std::string& command_line) {
  return service_type == SERVICE_WIN32_OWN_PROCESS &&
         (start_type == SERVICE_AUTO_START || start_type == SERVICE_DEMAND_START ||
          start_type == SERVICE_DISABLED) &&
         error_control <= 3 && !command_line.empty();
}

// A new name or display name clashes with another service's display name,
// or the new display name with another's name (the names themselves are
// one folder each).
bool NameTaken(const std::string& root, const std::string& name, const std::string& display) {
  // The caller holds the lock on the root, so that no service is added between this scan and the
  // new record. Records that cannot be read have no names to compare and are passed over.
  for (const std::string& folder : ListServiceFolders(root)) {
    ServiceConfig other;
    if (!ReadConfig(folder, &other)) continue;
    // With a service "web" displayed as "Gateway", a new service named "gateway" is refused, and
    // so is one displayed as "WEB" or "gateway".
    if (SameServiceName(other.name, display) || SameServiceName(other.display_name, name) ||
        SameServiceName(other.display_name, display))
      return true;
  }
  return false;
}

// The root must be a folder this process can change, and one nobody else
// can, since the records in it name commands that root may run.
bool PrepareWritableRoot(const std::string& root) {
  if (!EnsureWritableFolder(root)) {
    const int err = errno;
    return Fail(ERROR_ACCESS_DENIED, root + ": cannot create or write the folder (" +
                                         std::strerror(err) + ")");
  }
  std::string problem;
  // Only the outcome of the check is used here; the opened folder is a temporary that goes at the
  // end of the statement.
  if (!OpenTrustedFolder(root, &problem).valid()) return Fail(ERROR_ACCESS_DENIED, problem);
  return true;
}

bool FailLock(const std::string& root) { return FailErrno(errno, root + ": cannot lock"); }

// Adding or removing entries in a folder takes search permission as well as write permission,
// hence both bits.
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
    // For example 127 and SERVICE_CONTROL_SHUTDOWN (5) give 0 and are refused, while 128 and 255
    // give the user-defined right.
    default: return control >= 128 && control <= 255 ? uint32_t{SERVICE_USER_DEFINED_CONTROL} : 0u;
  }
}

// A record that can no longer be read: removed at once when no process uses
// the service, else replaced by one that only marks it for deletion.
bool DeleteDamaged(const ScHandle& s) {
  if (!ServiceActive(s.folder)) {
    if (!RemoveServiceFolder(s.folder)) return FailErrno(errno, s.folder);
    return Succeed();
  }
  // The old contents are lost, so the names come from the handle. The marker is a readable record
  // again: a second DeleteService finds delete_pending set, and OpenService or CreateService can
  // clear the folder once the process has gone.
  ServiceConfig marker;
  marker.name = s.name;
  marker.display_name = s.name;
  marker.delete_pending = true;
  if (!WriteConfig(s.folder, marker)) return FailErrno(errno, ConfigPath(s.folder));
  return Succeed();
}

// The service of a query that may go ahead: a service handle holding
// `right`, somewhere to put the answer (`out`) and a readable record, read
// into `config`; nullptr with the error set otherwise.
ScHandle* ServiceToQuery(SC_HANDLE service, const void* out, uint32_t right,
                         ServiceConfig* config) {
  ScHandle* s = AsService(service);
  // The comma runs Fail for its effect and then returns nullptr. The handle, output pointer and
  // right are checked before the record is read, so a bad call costs no file access.
  if (!s) return Fail(ERROR_INVALID_HANDLE), nullptr;
  if (!out) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  if (!(s->access & right)) return Fail(ERROR_ACCESS_DENIED), nullptr;
  if (!ReadConfig(s->folder, config)) return FailConfigRead(s->folder), nullptr;
  return s;
}

// Sends `control` over the service's control socket; the reply's status
// goes to `status`.
bool SendControl(const ScHandle& s, uint32_t control, SERVICE_STATUS* status) {
  const std::string socket_path = ControlSocketPath(s.folder);
  UniqueFd fd = ConnectControlSocket(s.folder, kControlReplyTimeoutMs);
  if (!fd.valid()) {
    const int err = errno;
    // Being refused by the socket is told apart from having no listener, so the operator sees a
    // permission problem rather than a service that is not running.
    if (err == EACCES || err == EPERM) return FailErrno(err, socket_path);
    // Alive but not listening yet: still starting.
    if (ServiceActive(s.folder))
      return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, socket_path + ": not listening yet");
    // The process ended after ControlService had read its status.
    return Fail(ERROR_SERVICE_NOT_ACTIVE);
  }
  ControlRequest request;
  request.control = control;
  ControlReply reply;
  bool ok = SendExactly(fd.get(), &request, sizeof request) &&
            ReceiveExactly(fd.get(), &reply, sizeof reply);
  // Saved before Reset closes the socket, which could change errno.
  int err = errno;
  fd.Reset();
  if (!ok) {
    // A socket timeout shows up as EAGAIN. Other failures mean that the connection broke off,
    // which is taken as the end of the service.
    if (err == EAGAIN || err == EWOULDBLOCK)
      return Fail(ERROR_SERVICE_REQUEST_TIMEOUT, socket_path + ": no reply from the service");
    return Fail(ERROR_SERVICE_NOT_ACTIVE);
  }
  // Checked before the status is copied, so `status` keeps the recorded values when something else
  // answers on the socket.
  if (reply.magic != kControlMagic)
    return Fail(ERROR_INVALID_DATA, socket_path + ": not a service's reply");
  *status = reply.status;
  if (reply.error == ERROR_ACCESS_DENIED)
    return Fail(reply.error, socket_path + ": the service admits only root and its own user");
  // The status was copied above, so a caller whose control was turned down still learns the state
  // the service is in.
  if (reply.error != 0) return Fail(reply.error);
  return Succeed();
}

}  // namespace

std::string ServiceDatabaseRoot() { return SettingValue(kServiceRootSetting); }

std::string ServiceErrorDetail() { return t_detail.Get(); }

SC_HANDLE OpenSCManager(const std::string& machine, uint32_t access) {
  if (!machine.empty()) return FailHandle(ERROR_INVALID_PARAMETER);
  std::string root = ServiceDatabaseRoot();
  if (root.empty())
    return FailHandle(ERROR_PATH_NOT_FOUND, std::string(kServiceRootSetting.variable) +
                                                ": a relative folder, and the current "
                                                "folder cannot be read");
  // A caller that only connects and enumerates (0x0005) has no bit in common with the write rights
  // (0xD002A), so the root is neither created nor checked for it. SC_MANAGER_ALL_ACCESS (0xF003F)
  // does share bits and prepares the root.
  if ((access & kManagerWriteRights) && !PrepareWritableRoot(root)) return nullptr;
  return NewHandle(ScHandle{ScHandle::kManager, root, "", "", access});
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

  // Held until the function returns. The check for an existing service, the display name scan and
  // the writing of the record must be one step, or two callers could both register the same name.
  FolderLock lock(m->root);
  if (!lock.locked()) {
    FailLock(m->root);
    return nullptr;
  }
  std::string folder = ServiceFolder(m->root, name);
  ServiceConfig existing;
  if (ReadConfig(folder, &existing)) {
    // A record marked for deletion blocks the name only while its process is alive; after that the
    // name is free again.
    if (!existing.delete_pending) return FailHandle(ERROR_SERVICE_EXISTS);
    if (ServiceActive(folder)) return FailHandle(ERROR_SERVICE_MARKED_FOR_DELETE);
  }
  // Whatever is left under this name (a deleted service whose process died,
  // remains of an interrupted removal) goes before the new record.
  RemoveServiceFolder(folder);
  // Comes after the removal, because the scan would otherwise find the deleted service's own
  // record and take its display name for a clash.
  if (NameTaken(m->root, name, config.display_name)) return FailHandle(ERROR_DUPLICATE_SERVICE_NAME);
  if (!MakeServiceFolder(folder) || !WriteConfig(folder, config)) {
    // The error is recorded before the half-made folder is removed, since the removal may change
    // errno.
    FailErrno(errno, folder);
    RemoveServiceFolder(folder);
    return nullptr;
  }
  return NewHandle(ScHandle{ScHandle::kService, m->root, name, folder, access});
}

SC_HANDLE OpenService(SC_HANDLE manager, const std::string& name, uint32_t access) {
  ScHandle* m = AsManager(manager);
  if (!m) return FailHandle(ERROR_INVALID_HANDLE);
  if (!IsValidServiceName(name)) return FailHandle(ERROR_INVALID_NAME);
  std::string folder = ServiceFolder(m->root, name);
  ServiceConfig config;
  if (!ReadConfig(folder, &config)) {
    // Kept because FailConfigRead may change errno, and the test for a damaged record below still
    // needs it.
    const int err = errno;
    FailConfigRead(folder);
    // A damaged record can still be deleted: the handle comes with the
    // error as a warning.
    if (err != EINVAL || !(access & SERVICE_DELETE) || !FolderWritable(folder)) return nullptr;
    // NewHandle clears the detail, so it is saved here and put back together with the warning code
    // once the handle exists.
    const std::string detail = ServiceErrorDetail();
    SC_HANDLE handle = NewHandle(ScHandle{ScHandle::kService, m->root, name, folder, access});
    Fail(ERROR_INVALID_DATA, detail);
    return handle;
  }
  // A deleted service whose process died without removing it goes now.
  if (config.delete_pending && RemoveIfDeletedAndStopped(m->root, folder))
    return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST, ConfigPath(folder) + ": no such record");
  if ((access & kServiceWriteRights) && !FolderWritable(folder))
    return FailHandle(ERROR_ACCESS_DENIED, folder + ": not writable by this user");
  // The handle takes the name as registered: opening "WEB" for a service registered as "web" gives
  // a handle named "web". A damaged record cannot tell its spelling, so there the caller's is
  // used.
  return NewHandle(ScHandle{ScHandle::kService, m->root, config.name, folder, access});
}

// Frees only the handle and leaves the service as it is. The pointer must not be used afterwards.
bool CloseServiceHandle(SC_HANDLE handle) {
  if (!AsManager(handle) && !AsService(handle)) return Fail(ERROR_INVALID_HANDLE);
  delete handle;
  return Succeed();
}

bool DeleteService(SC_HANDLE service) {
  ScHandle* s = AsService(service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!(s->access & SERVICE_DELETE)) return Fail(ERROR_ACCESS_DENIED);
  // Taken before the record is read, so that two deleting callers cannot both find it unmarked.
  FolderLock lock(s->root);
  if (!lock.locked()) return FailLock(s->root);
  ServiceConfig config;
  if (!ReadConfig(s->folder, &config))
    return errno == EINVAL ? DeleteDamaged(*s) : FailConfigRead(s->folder);
  if (config.delete_pending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  // The rest of the record is written back unchanged, so the service can still be queried while it
  // runs out.
  if (ServiceActive(s->folder)) {
    // The dispatcher removes the record when the process ends.
    config.delete_pending = true;
    if (!WriteConfig(s->folder, config)) return FailErrno(errno, ConfigPath(s->folder));
    return Succeed();
  }
  if (!RemoveServiceFolder(s->folder)) return FailErrno(errno, s->folder);
  return Succeed();
}

bool ControlService(SC_HANDLE service, uint32_t control, SERVICE_STATUS* status) {
  ScHandle* s = AsService(service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  uint32_t right = RightForControl(control);
  if (right == 0) return Fail(ERROR_INVALID_PARAMETER);
  if (!(s->access & right)) return Fail(ERROR_ACCESS_DENIED);
  // The contents are not used; the read only proves that the service is still registered and its
  // record sound.
  ServiceConfig config;
  if (!ReadConfig(s->folder, &config)) return FailConfigRead(s->folder);

  // Stored before the state is tested, so the caller gets a status with ERROR_SERVICE_NOT_ACTIVE
  // too.
  StatusRecord current = EffectiveStatus(s->folder);
  *status = current.status;
  if (current.status.dwCurrentState == SERVICE_STOPPED) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  return SendControl(*s, control, status);
}

bool QueryServiceStatusEx(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
  ServiceConfig config;
  ScHandle* s = ServiceToQuery(service, status, SERVICE_QUERY_STATUS, &config);
  if (!s) return false;
  // Taken from the effective status rather than the raw record, so a process that died without a
  // last report does not read as running.
  StatusRecord r = EffectiveStatus(s->folder);
  *status = SERVICE_STATUS_PROCESS{r.status.dwServiceType,   r.status.dwCurrentState,
                                   r.status.dwControlsAccepted, r.status.dwWin32ExitCode,
                                   r.status.dwServiceSpecificExitCode,
                                   r.status.dwCheckPoint,    r.status.dwWaitHint,
                                   static_cast<uint32_t>(r.pid), 0};
  return Succeed();
}

bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  // Must be tested here, because the call below passes the address of a local and would not notice
  // a null `status`.
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  SERVICE_STATUS_PROCESS full;
  if (!QueryServiceStatusEx(service, &full)) return false;
  *status = SERVICE_STATUS{full.dwServiceType,     full.dwCurrentState,
                           full.dwControlsAccepted, full.dwWin32ExitCode,
                           full.dwServiceSpecificExitCode, full.dwCheckPoint,
                           full.dwWaitHint};
  return true;
}

bool QueryServiceProcessExit(SC_HANDLE service, ServiceProcessExit* exit) {
  ServiceConfig config;
  ScHandle* s = ServiceToQuery(service, exit, SERVICE_QUERY_STATUS, &config);
  if (!s) return false;
  *exit = ServiceProcessExit();
  ProcessEnd end;
  // No recorded end is a normal answer: the call succeeds with `ended` left false.
  if (ReadProcessEnd(s->folder, &end)) {
    exit->ended = true;
    exit->process_id = static_cast<uint32_t>(end.pid);
    exit->signal = end.signal;
    exit->exit_status = end.status;
  }
  return Succeed();
}

std::string DescribeProcessExit(const ServiceProcessExit& exit) {
  if (!exit.ended) return "";
  if (exit.signal == 0) return "exited with status " + std::to_string(exit.exit_status);
  // Gives the name without its "SIG", so 9 becomes "killed by signal 9 (SIGKILL)". For a number it
  // does not know it returns null, and the text stops after the number.
  const char* abbrev = sigabbrev_np(static_cast<int>(exit.signal));
  return "killed by signal " + std::to_string(exit.signal) +
         (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
}

bool QueryServiceConfig(SC_HANDLE service, QUERY_SERVICE_CONFIG* config) {
  ServiceConfig c;
  // `config` is filled only after the record has been read, so a failed call leaves it as it was.
  if (!ServiceToQuery(service, config, SERVICE_QUERY_CONFIG, &c)) return false;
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

bool EnumServicesStatus(SC_HANDLE manager, std::vector<ENUM_SERVICE_STATUS>* services) {
  ScHandle* m = AsManager(manager);
  if (!m) return Fail(ERROR_INVALID_HANDLE);
  if (!services) return Fail(ERROR_INVALID_PARAMETER);
  if (!(m->access & SC_MANAGER_ENUMERATE_SERVICE)) return Fail(ERROR_ACCESS_DENIED);
  services->clear();
  // Folders are named by the lower-cased service name: their order is the
  // case-insensitive order of the names.
  std::vector<std::string> folders = ListServiceFolders(m->root);
  // The entries share the root as their beginning, so sorting whole paths sorts by folder name.
  std::sort(folders.begin(), folders.end());
  for (const std::string& folder : folders) {
    ServiceConfig config;
    // Also passes over a service removed since the listing; no lock is held, so each entry shows
    // its own moment.
    if (!ReadConfig(folder, &config)) continue;
    services->push_back({config.name, config.display_name, EffectiveStatus(folder).status});
  }
  return Succeed();
}

}  // namespace plat
