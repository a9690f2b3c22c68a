// Service control manager and service dispatcher.
//
// Linux has no service control manager that a test can drive, so this is our
// own. The service database lives under a root folder (environment variable
// GW_SCM_ROOT, default /var/lib/dorvik-gw/services): one folder per service
// holding its configuration record and its last reported status. Service
// names are compared case-insensitively; a name must be 1..255 bytes
// without "/", "\" or control characters and not "." or "..", else
// ERROR_INVALID_NAME (the name is also the folder's name).
//
// A relative GW_SCM_ROOT is taken from the current folder, so that a tool
// and the layer always agree on one absolute root.
//
// Every function sets the thread's last error (platform/last_error.h) and
// returns false / nullptr on failure, like the Win32 calls it stands in for.
// A control-side failure about a file, folder or socket also leaves a detail
// for the operator naming it (ServiceErrorDetail).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Service types, start types, error control.
enum : uint32_t {
  SERVICE_WIN32_OWN_PROCESS = 0x10,
  SERVICE_AUTO_START = 2,
  SERVICE_DEMAND_START = 3,
  SERVICE_DISABLED = 4,
  SERVICE_ERROR_NORMAL = 1,
};

// States.
enum : uint32_t {
  SERVICE_STOPPED = 1,
  SERVICE_START_PENDING = 2,
  SERVICE_STOP_PENDING = 3,
  SERVICE_RUNNING = 4,
  SERVICE_CONTINUE_PENDING = 5,
  SERVICE_PAUSE_PENDING = 6,
  SERVICE_PAUSED = 7,
};

// Controls and the bits of "controls accepted".
enum : uint32_t {
  SERVICE_CONTROL_STOP = 1,
  SERVICE_CONTROL_PAUSE = 2,
  SERVICE_CONTROL_CONTINUE = 3,
  SERVICE_CONTROL_INTERROGATE = 4,
  SERVICE_CONTROL_SHUTDOWN = 5,
  SERVICE_ACCEPT_STOP = 1,
  SERVICE_ACCEPT_PAUSE_CONTINUE = 2,
  SERVICE_ACCEPT_SHUTDOWN = 4,
};

// Access rights. Opening with any right that changes the database
// (SC_MANAGER_ALL_ACCESS, SC_MANAGER_CREATE_SERVICE, SERVICE_ALL_ACCESS,
// DELETE, SERVICE_CHANGE_CONFIG) needs a writable database folder, else
// ERROR_ACCESS_DENIED. Each call also needs its own right on the handle
// (SERVICE_START for StartService, ...), else ERROR_ACCESS_DENIED.
enum : uint32_t {
  SC_MANAGER_CONNECT = 0x0001,
  SC_MANAGER_CREATE_SERVICE = 0x0002,
  SC_MANAGER_ENUMERATE_SERVICE = 0x0004,
  SC_MANAGER_ALL_ACCESS = 0xF003F,
  SERVICE_QUERY_CONFIG = 0x0001,
  SERVICE_CHANGE_CONFIG = 0x0002,
  SERVICE_QUERY_STATUS = 0x0004,
  SERVICE_START = 0x0010,
  SERVICE_STOP = 0x0020,
  SERVICE_PAUSE_CONTINUE = 0x0040,
  SERVICE_INTERROGATE = 0x0080,
  SERVICE_USER_DEFINED_CONTROL = 0x0100,
  SERVICE_DELETE = 0x10000,
  SERVICE_ALL_ACCESS = 0xF01FF,
};

struct SERVICE_STATUS {
  uint32_t dwServiceType = 0;
  uint32_t dwCurrentState = 0;
  uint32_t dwControlsAccepted = 0;
  uint32_t dwWin32ExitCode = 0;
  uint32_t dwServiceSpecificExitCode = 0;
  uint32_t dwCheckPoint = 0;
  uint32_t dwWaitHint = 0;
};

// SERVICE_STATUS plus the service's process id (0 when stopped).
struct SERVICE_STATUS_PROCESS {
  uint32_t dwServiceType = 0;
  uint32_t dwCurrentState = 0;
  uint32_t dwControlsAccepted = 0;
  uint32_t dwWin32ExitCode = 0;
  uint32_t dwServiceSpecificExitCode = 0;
  uint32_t dwCheckPoint = 0;
  uint32_t dwWaitHint = 0;
  uint32_t dwProcessId = 0;
  uint32_t dwServiceFlags = 0;
};

struct QUERY_SERVICE_CONFIG {
  uint32_t dwServiceType = 0;
  uint32_t dwStartType = 0;
  uint32_t dwErrorControl = 0;
  std::string lpBinaryPathName;  // the command line as registered
  std::string lpLoadOrderGroup;
  std::string lpDependencies;
  std::string lpServiceStartName;  // account; "LocalSystem" when none given
  std::string lpDisplayName;
};

struct ENUM_SERVICE_STATUS {
  std::string lpServiceName;
  std::string lpDisplayName;
  SERVICE_STATUS ServiceStatus;
};

// How the process of a service's last start ended.
struct ServiceProcessExit {
  bool ended = false;  // false while it runs, when it never ran or its end went unrecorded
  uint32_t process_id = 0;
  uint32_t signal = 0;  // the signal that ended it; 0 when it exited
  uint32_t exit_status = 0;
};

// Opaque handles; close each with CloseServiceHandle.
struct ScHandle;
using SC_HANDLE = ScHandle*;

// --- Control side ------------------------------------------------------------

// Opens the service database of this machine. `machine` must be empty (only
// the local machine exists), else ERROR_INVALID_PARAMETER. Fails with
// ERROR_ACCESS_DENIED when write access is asked for and the database folder
// cannot be written (it is created when missing and its parent is writable)
// or is open to others (not owned by root or this user, or writable by group
// or others), and with ERROR_PATH_NOT_FOUND when the root is relative and
// the current folder cannot be read.
SC_HANDLE OpenSCManager(const std::string& machine, uint32_t access);

// Registers a service. Fails with ERROR_SERVICE_EXISTS when a service of
// that name exists, ERROR_DUPLICATE_SERVICE_NAME when the display name is
// another service's name or display name or the name is another's display
// name (compared as names are), ERROR_SERVICE_MARKED_FOR_DELETE when a
// service of that name is marked for deletion, ERROR_INVALID_NAME for a bad name,
// ERROR_INVALID_PARAMETER for an empty command line or a type, start type
// or error control this manager cannot run (only own-process services with
// automatic, on-demand or disabled start). An empty `account` means the
// local system account ("LocalSystem"); the account is recorded, the
// service runs as the user who starts it. The password is never stored.
// The manager handle needs SC_MANAGER_CREATE_SERVICE.
SC_HANDLE CreateService(SC_HANDLE manager, const std::string& name,
                        const std::string& display_name, uint32_t access,
                        uint32_t service_type, uint32_t start_type,
                        uint32_t error_control, const std::string& command_line,
                        const std::string& load_order_group,
                        const std::string& dependencies,
                        const std::string& account, const std::string& password);

// Opens a registered service; ERROR_SERVICE_DOES_NOT_EXIST when it is not,
// ERROR_INVALID_DATA when its record is damaged (cut short or unreadable).
// So that a damaged record can be removed, asking for SERVICE_DELETE then
// still gives a handle, with ERROR_INVALID_DATA left as the last error for a
// warning; every call but DeleteService fails on it with ERROR_INVALID_DATA.
SC_HANDLE OpenService(SC_HANDLE manager, const std::string& name, uint32_t access);

bool CloseServiceHandle(SC_HANDLE handle);

// Marks the service for deletion. A stopped service is removed at once; a
// running one when its process ends. A second call fails with
// ERROR_SERVICE_MARKED_FOR_DELETE. A damaged record is removed as well.
bool DeleteService(SC_HANDLE service);

// Starts the registered command line, split by Windows quoting rules, as a
// detached process running as the caller, and waits (at most 30 s) until its
// dispatcher has connected. The process gets a defined environment and
// working folder, not the caller's (platform/internal/service_environment.h);
// a program named without a folder is looked up in that environment's PATH.
// Before anything runs, the database root, the service's folder and its
// record must be owned by root or the caller and not writable by group or
// others, the folder and record must not be symbolic links, and a program
// that root would run must be owned by root and not writable by group or
// others; else ERROR_ACCESS_DENIED. Fails also with
// ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_MARKED_FOR_DELETE,
// ERROR_SERVICE_DISABLED, ERROR_FILE_NOT_FOUND (no such program),
// ERROR_ACCESS_DENIED (the program may not be executed),
// ERROR_SERVICE_REQUEST_TIMEOUT (the dispatcher never connected; the
// process is killed) or ERROR_PROCESS_ABORTED (the process ended before it
// connected; QueryServiceProcessExit tells how).
bool StartService(SC_HANDLE service);

// Sends a control and returns the status after it was handled (waiting at
// most 30 s for the handler). Only STOP, PAUSE, CONTINUE, INTERROGATE and
// user controls 128..255 may be sent (SHUTDOWN comes from SIGTERM), else
// ERROR_INVALID_PARAMETER. Fails with ERROR_SERVICE_NOT_ACTIVE when the
// service is not running, ERROR_ACCESS_DENIED when the caller may not
// control it (only root and the user it runs as may),
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL while it is starting or stopping (start
// or stop pending, or its handler not registered yet),
// ERROR_SERVICE_REQUEST_TIMEOUT when the handler does not return, and
// ERROR_INVALID_SERVICE_CONTROL when it does not accept the control
// (INTERROGATE is always accepted); `status` is filled in the last three
// cases.
bool ControlService(SC_HANDLE service, uint32_t control, SERVICE_STATUS* status);

// The last reported status. A service whose process has gone without
// reporting SERVICE_STOPPED reads as stopped with ERROR_PROCESS_ABORTED as
// exit code; one never started reads as stopped with
// ERROR_SERVICE_NEVER_STARTED.
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);

// QueryServiceStatus plus the process id of the running service.
bool QueryServiceStatusEx(SC_HANDLE service, SERVICE_STATUS_PROCESS* status);

// How the process of the service's last start ended (needs
// SERVICE_QUERY_STATUS); `exit->ended` is false while it runs.
bool QueryServiceProcessExit(SC_HANDLE service, ServiceProcessExit* exit);

// "exited with status 3" or "killed by signal 11 (SIGSEGV)"; "" when the
// process has not ended.
std::string DescribeProcessExit(const ServiceProcessExit& exit);

bool QueryServiceConfig(SC_HANDLE service, QUERY_SERVICE_CONFIG* config);

// The registered services with their status, in the case-insensitive order
// of their names; records that cannot be read are left out. The manager
// handle needs SC_MANAGER_ENUMERATE_SERVICE.
bool EnumServicesStatus(SC_HANDLE manager, std::vector<ENUM_SERVICE_STATUS>* services);

// For the operator: the file, folder or socket the last failed control-side
// call of this thread was about and what was wrong with it
// ("/var/lib/dorvik-gw/services/web/config: writable by group or others");
// "" when the failure needs no more than its error code. Also set with the
// warning of OpenService.
std::string ServiceErrorDetail();

// --- Service side --------------------------------------------------------------

using LPSERVICE_MAIN_FUNCTION = void (*)(uint32_t argc, char** argv);
using LPHANDLER_FUNCTION = void (*)(uint32_t control);

struct SERVICE_TABLE_ENTRY {
  const char* lpServiceName;  // nullptr ends the table
  LPSERVICE_MAIN_FUNCTION lpServiceProc;
};

struct ServiceStatusHandle;
using SERVICE_STATUS_HANDLE = ServiceStatusHandle*;

// Connects the process to the service control manager and serves controls
// until the service has reported SERVICE_STOPPED and its main function has
// returned; the main function runs on a thread of its own. Fails at once with
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process was not started
// by StartService (as for a program started from a console). Controls come
// over a socket in the service's folder (mode 0600, the peer's uid checked:
// root or the same user). SIGTERM is delivered as SERVICE_CONTROL_SHUTDOWN
// when the service accepts it, else as SERVICE_CONTROL_STOP (held back until
// the handler is registered). Call it from the main thread before any other
// thread starts, so that SIGTERM stays blocked in every thread.
// The start token is single-use: a second process presenting it fails.
bool StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table);

// Registers the control handler of the running service; the handler runs on
// the dispatcher thread. Fails with ERROR_SERVICE_DOES_NOT_EXIST when `name`
// is not the service this process was started as.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const std::string& name,
                                                 LPHANDLER_FUNCTION handler);

// Records the status for QueryServiceStatus (written atomically) and takes
// dwControlsAccepted as the controls the dispatcher lets through; a stopped
// service accepts none, whatever the status says.
bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

// Root folder of the service database (GW_SCM_ROOT or the default), made
// absolute; "" when it is relative and the current folder cannot be read.
std::string ServiceDatabaseRoot();

// How long StartService waits for the dispatcher to connect (30000 ms by
// default). For tests; process-wide.
void SetServiceStartTimeout(uint32_t milliseconds);

}  // namespace plat
