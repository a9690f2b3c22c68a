// On-disk records of the service database; used only by the service manager
// (control side) and the service dispatcher (service side).
//
// Layout under the database root:
//   <root>/<lower-cased name>/config   the registration (text, key=value)
//   <root>/<lower-cased name>/status   the last reported status (text)
//   <root>/<lower-cased name>/token    start token of a pending start (0600)
//   <root>/<lower-cased name>/control  the dispatcher's control socket (0600)
//   <root>/<lower-cased name>/exit     how the last process ended, written by
//                                      its monitor (StartDetached,
//                                      platform/process.h)
// Records are replaced atomically (temporary file + rename), so a reader sees
// the old or the new record, never a mix. Changes to the set of services
// (create, delete, start) are serialised across processes by a FolderLock
// (platform/folders.h) on the root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/service_manager.h"

namespace plat::scm {

// Environment of a process started by StartService.
inline constexpr char kRootVariable[] = "GW_SCM_ROOT";
inline constexpr char kServiceNameVariable[] = "GW_SCM_SERVICE_NAME";
inline constexpr char kStartTokenVariable[] = "GW_SCM_START_TOKEN";

struct ServiceConfig {
  std::string name;  // as registered (case kept)
  std::string display_name;
  uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
  uint32_t start_type = SERVICE_DEMAND_START;
  uint32_t error_control = SERVICE_ERROR_NORMAL;
  std::string command_line;
  std::string load_order_group;
  std::string dependencies;
  std::string account;
  bool delete_pending = false;
};

struct StatusRecord {
  SERVICE_STATUS status;
  pid_t pid = 0;            // the process that wrote the record
  uint64_t start_time = 0;  // that process's start time, so a reused pid is not taken for it
};

// 1..255 bytes, no "/", "\" or control characters, not "." or "..".
bool IsValidServiceName(const std::string& name);
bool SameServiceName(const std::string& a, const std::string& b);  // case-insensitive
std::string ServiceFolder(const std::string& root, const std::string& name);

// Creates `path` and its missing parents (mode 0755); true when it is then a
// folder this process can write.
bool EnsureWritableFolder(const std::string& path);
// Creates the folder of a new service (mode 0755); false with errno set,
// EEXIST when something is there already.
bool MakeServiceFolder(const std::string& folder);

// Each returns false with errno set; reading a missing record gives ENOENT,
// a damaged one EINVAL.
bool WriteConfig(const std::string& folder, const ServiceConfig& config);
bool ReadConfig(const std::string& folder, ServiceConfig* config);
// ReadConfig for a start: the root, the folder and the record must pass the
// checks of platform/internal/service_trust.h, and neither the folder nor
// the record may be a symbolic link, so the command read is one nobody else
// can have put there. Fails with errno EACCES (or ELOOP) and `*problem`
// naming the path and what is wrong, or as ReadConfig.
bool ReadConfigForStart(const std::string& root, const std::string& folder,
                        ServiceConfig* config, std::string* problem);
std::string ConfigPath(const std::string& folder);
bool WriteStatus(const std::string& folder, const StatusRecord& record);
bool ReadStatus(const std::string& folder, StatusRecord* record);
// A fresh random start token (hex); "" when the system has no randomness
// to give (a guessable token would be worse than no start).
std::string NewStartToken();
bool WriteToken(const std::string& folder, const std::string& token);
// Takes the token if it equals `token`: true for exactly one caller.
bool ClaimToken(const std::string& folder, const std::string& token);
void RemoveToken(const std::string& folder);
// Removes the folder and everything in it; the config goes first, so the
// service disappears at once for readers. A symbolic link (or any other
// file) standing in the folder's place is removed itself, never followed.
bool RemoveServiceFolder(const std::string& folder);

// How the process of the service's last start ended, as its monitor
// recorded it; false while it runs, and when it never ran or its end went
// unrecorded.
struct ProcessEnd {
  pid_t pid = 0;
  uint32_t signal = 0;  // the signal that ended it; 0 when it exited
  uint32_t status = 0;  // its exit status
};
bool ReadProcessEnd(const std::string& folder, ProcessEnd* end);
std::string ProcessEndPath(const std::string& folder);
void RemoveProcessEnd(const std::string& folder);
// Folders of all registered services.
std::vector<std::string> ListServiceFolders(const std::string& root);

// The status a client sees: none reads as stopped with
// ERROR_SERVICE_NEVER_STARTED; a state other than stopped whose process is
// gone reads as stopped with ERROR_PROCESS_ABORTED (pid then 0).
StatusRecord EffectiveStatus(const std::string& folder);
// A process is using the service (its record is not stopped and its process lives).
bool ServiceActive(const std::string& folder);

// Start time of a process in clock ticks since boot; 0 when it does not
// exist. A zombie still counts: a service's monitor records its end before
// it reaps it, so once a service process counts as gone its end is on
// record.
uint64_t ProcessStartTime(pid_t pid);
// `start_time` 0 matches any live process with that pid.
bool ProcessAlive(pid_t pid, uint64_t start_time);

// Removes a service marked for deletion whose process has ended; true when
// it was removed. Takes the database lock.
bool RemoveIfDeletedAndStopped(const std::string& root, const std::string& folder);

}  // namespace plat::scm
