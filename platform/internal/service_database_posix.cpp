/*
 * Keeps each service as a folder of small text records under a root: configuration, status, start
 * token and the end of its process. Records made of fields pass through FormatFields on the way
 * out and ParseFields on the way in, and the readers refuse a record with missing or malformed
 * numbers, setting errno to EINVAL. A stored status is not taken at its word: EffectiveStatus
 * checks it against /proc by pid and start time, and ServiceActive and RemoveIfDeletedAndStopped
 * decide from that result. The config file is what makes a folder count as a service, so removal
 * deletes it first.
 */
#include "platform/internal/service_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <sstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/internal/service_trust.h"
#include "vcl/StrConv.h"

namespace plat::scm {

namespace {

constexpr char kConfigFile[] = "config";
constexpr char kStatusFile[] = "status";
constexpr char kTokenFile[] = "token";
constexpr char kExitFile[] = "exit";

// Anyone who can read the database may see the services; only the token is
// private to the starting user.
constexpr uint32_t kFolderMode = 0755;
constexpr uint32_t kRecordMode = 0644;
constexpr uint32_t kTokenMode = 0600;

// Records are replaced whole, so a reader sees the old or the new one.
bool WriteRecord(const std::string& path, const std::string& content, uint32_t mode) {
  return WriteFile(path, content, mode, FileWrite::kAtomic);
}

// Values are kept on one line: backslash, line ends and NUL are escaped.
std::string Escape(const std::string& value) {
  // The result holds no raw line feed, so ParseFields can split records at line ends. Backslashes
  // are doubled because C:\new, stored as it stands, would come back with a line feed in place of
  // \n.
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A single backslash at the very end has nothing to escape and is kept. Without the length
    // test it would be replaced by a NUL.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    // An unknown escape yields the character after the backslash, which is also how a doubled
    // backslash becomes one.
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
  }
  return out;
}

using Fields = std::map<std::string, std::string>;

std::string FormatFields(const Fields& fields) {
  std::string out;
  // Keys are written unescaped, so they must hold neither '=' nor a line end.
  for (const auto& [key, value] : fields) out += key + "=" + Escape(value) + "\n";
  return out;
}

Fields ParseFields(const std::string& text) {
  Fields fields;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits: "command_line=run --mode=fast" gives the value "run --mode=fast".
    // Lines without '=' are skipped, and the later of two equal keys wins.
    size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = Unescape(line.substr(eq + 1));
  }
  return fields;
}

bool ReadFields(const std::string& path, Fields* fields) {
  std::string text;
  if (!ReadFile(path, &text)) return false;
  *fields = ParseFields(text);
  return true;
}

// Numeric field; false when missing or not a number.
template <typename T>
bool GetNumber(const Fields& fields, const char* key, T* value) {
  auto it = fields.find(key);
  if (it == fields.end() || it->second.empty()) return false;
  char* end = nullptr;
  // strtoull reports overflow only through errno, so an older value must be cleared first. The
  // test of *end refuses trailing text: "12" passes, "12x" does not.
  errno = 0;
  unsigned long long n = std::strtoull(it->second.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *value = static_cast<T>(n);
  return true;
}

std::string Get(const Fields& fields, const char* key) {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

}  // namespace

// The name becomes one path component below the root, so separators and the two dot names would
// point elsewhere. The limit of 255 counts bytes, not characters.
bool IsValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  // With a signed char, the bytes of non-ASCII UTF-8 text would be negative and fail the test
  // against 0x20.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

bool SameServiceName(const std::string& a, const std::string& b) { return vcl::SameText(a, b); }

// Names that differ only in case share one folder: "Spooler" under "/db" gives "/db/spooler". The
// registered spelling survives in the config's name field.
std::string ServiceFolder(const std::string& root, const std::string& name) {
  return root + "/" + vcl::LowerCase(name);
}

bool EnsureWritableFolder(const std::string& path) {
  return MakeFolders(path, kFolderMode) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool MakeServiceFolder(const std::string& folder) { return MakeFolder(folder, kFolderMode); }

bool WriteConfig(const std::string& folder, const ServiceConfig& c) {
  // These keys must match the ones ConfigFromFields looks up. A mismatch in a number or the name
  // makes the config unreadable; in another text field it silently reads as empty.
  Fields f = {
      {"name", c.name},
      {"display_name", c.display_name},
      {"service_type", std::to_string(c.service_type)},
      {"start_type", std::to_string(c.start_type)},
      {"error_control", std::to_string(c.error_control)},
      {"command_line", c.command_line},
      {"load_order_group", c.load_order_group},
      {"dependencies", c.dependencies},
      {"account", c.account},
      {"delete_pending", c.delete_pending ? "1" : "0"},
  };
  return WriteRecord(folder + "/" + kConfigFile, FormatFields(f), kRecordMode);
}

std::string ConfigPath(const std::string& folder) { return folder + "/" + kConfigFile; }

namespace {

// Needs the four numbers and a non-empty name; other missing text becomes empty. On failure some
// numbers in *c may already be overwritten, so use it only after true.
bool ConfigFromFields(const Fields& f, ServiceConfig* c) {
  int delete_pending = 0;
  bool ok = GetNumber(f, "service_type", &c->service_type) &&
            GetNumber(f, "start_type", &c->start_type) &&
            GetNumber(f, "error_control", &c->error_control) &&
            GetNumber(f, "delete_pending", &delete_pending) && !Get(f, "name").empty();
  if (!ok) {
    errno = EINVAL;
    return false;
  }
  c->name = Get(f, "name");
  c->display_name = Get(f, "display_name");
  c->command_line = Get(f, "command_line");
  c->load_order_group = Get(f, "load_order_group");
  c->dependencies = Get(f, "dependencies");
  c->account = Get(f, "account");
  c->delete_pending = delete_pending != 0;
  return true;
}

}  // namespace

bool ReadConfig(const std::string& folder, ServiceConfig* c) {
  Fields f;
  return ReadFields(ConfigPath(folder), &f) && ConfigFromFields(f, c);
}

bool ReadConfigForStart(const std::string& root, const std::string& folder, ServiceConfig* c,
                        std::string* problem) {
  // Goes down from root to folder to config, handing each opened descriptor to the next step, and
  // reads the text from the last one instead of opening the path again. Damaged content fails with
  // EINVAL and leaves *problem untouched.
  UniqueFd root_fd = OpenTrustedFolder(root, problem);
  if (!root_fd.valid()) return false;
  // The last path component, "spooler" for "/db/spooler"; the folder must therefore lie directly
  // in root.
  const std::string name = folder.substr(folder.rfind('/') + 1);
  UniqueFd folder_fd = OpenTrustedAt(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY, folder, problem);
  if (!folder_fd.valid()) return false;
  UniqueFd config_fd = OpenTrustedAt(folder_fd, kConfigFile, O_RDONLY, ConfigPath(folder), problem);
  std::string text;
  if (!config_fd.valid() || !ReadAll(config_fd, &text)) return false;
  return ConfigFromFields(ParseFields(text), c);
}

bool WriteStatus(const std::string& folder, const StatusRecord& r) {
  const SERVICE_STATUS& s = r.status;
  Fields f = {
      {"state", std::to_string(s.dwCurrentState)},
      {"controls_accepted", std::to_string(s.dwControlsAccepted)},
      {"exit_code", std::to_string(s.dwWin32ExitCode)},
      {"service_exit_code", std::to_string(s.dwServiceSpecificExitCode)},
      {"checkpoint", std::to_string(s.dwCheckPoint)},
      {"wait_hint", std::to_string(s.dwWaitHint)},
      {"pid", std::to_string(r.pid)},
      {"start_time", std::to_string(r.start_time)},
  };
  return WriteRecord(folder + "/" + kStatusFile, FormatFields(f), kRecordMode);
}

bool ReadStatus(const std::string& folder, StatusRecord* r) {
  Fields f;
  if (!ReadFields(folder + "/" + kStatusFile, &f)) return false;
  SERVICE_STATUS& s = r->status;
  // The type is not part of the record, so it is filled in here.
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  // Parsing stops at the first bad field and leaves *r partly filled; EffectiveStatus starts again
  // from an empty record for that reason.
  bool ok = GetNumber(f, "state", &s.dwCurrentState) &&
            GetNumber(f, "controls_accepted", &s.dwControlsAccepted) &&
            GetNumber(f, "exit_code", &s.dwWin32ExitCode) &&
            GetNumber(f, "service_exit_code", &s.dwServiceSpecificExitCode) &&
            GetNumber(f, "checkpoint", &s.dwCheckPoint) &&
            GetNumber(f, "wait_hint", &s.dwWaitHint) && GetNumber(f, "pid", &r->pid) &&
            GetNumber(f, "start_time", &r->start_time);
  if (!ok) errno = EINVAL;
  return ok;
}

std::string NewStartToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// The token is stored bare, without a key or line end, because ClaimToken compares the whole file
// with it.
bool WriteToken(const std::string& folder, const std::string& token) {
  return WriteRecord(folder + "/" + kTokenFile, token, kTokenMode);
}

bool ClaimToken(const std::string& folder, const std::string& token) {
  std::string path = folder + "/" + kTokenFile;
  std::string stored;
  if (token.empty() || !ReadFile(path, &stored) || stored.size() != token.size())
    return false;
  // Differences are collected over the full length, so the time taken does not reveal how many
  // leading characters matched.
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(stored[i] ^ token[i]);
  // Unlinking is what makes the token single-use: only one claimer succeeds.
  return diff == 0 && unlink(path.c_str()) == 0;
}

void RemoveToken(const std::string& folder) { unlink((folder + "/" + kTokenFile).c_str()); }

bool RemoveServiceFolder(const std::string& folder) {
  // O_NOFOLLOW keeps a symbolic link from leading the deletion into another folder. A link or
  // plain file fails with ELOOP or ENOTDIR, and then only that entry is unlinked.
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return true;
    if (errno != ELOOP && errno != ENOTDIR) return false;
    return unlink(folder.c_str()) == 0 || errno == ENOENT;
  }
  // Without its config the folder is no longer listed, even if a later step fails. A config
  // already gone is accepted, so an interrupted removal can be repeated.
  if (unlinkat(fd.get(), kConfigFile, 0) != 0 && errno != ENOENT) return false;
  // fdopendir takes the descriptor over; closedir closes it.
  if (DIR* dir = fdopendir(fd.get())) {
    fd.Release();
    while (dirent* e = readdir(dir)) {
      std::string entry = e->d_name;
      // Failures are ignored here: whatever remains, such as a subfolder, makes the final rmdir
      // fail.
      if (entry != "." && entry != "..") unlinkat(dirfd(dir), entry.c_str(), 0);
    }
    closedir(dir);
  }
  return rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

std::string ProcessEndPath(const std::string& folder) { return folder + "/" + kExitFile; }

bool ReadProcessEnd(const std::string& folder, ProcessEnd* end) {
  Fields f;
  if (!ReadFields(ProcessEndPath(folder), &f)) return false;
  // The same three keys that the monitor writes in WriteExitRecord.
  bool ok = GetNumber(f, "pid", &end->pid) && GetNumber(f, "signal", &end->signal) &&
            GetNumber(f, "status", &end->status);
  if (!ok) errno = EINVAL;
  return ok;
}

void RemoveProcessEnd(const std::string& folder) { unlink(ProcessEndPath(folder).c_str()); }

// Returns full paths in directory order, unsorted. A root that cannot be opened gives an empty
// list, just like one without services.
std::vector<std::string> ListServiceFolders(const std::string& root) {
  std::vector<std::string> folders;
  DIR* dir = opendir(root.c_str());
  if (!dir) return folders;
  while (dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    std::string folder = root + "/" + entry;
    if (access((folder + "/" + kConfigFile).c_str(), F_OK) == 0) folders.push_back(folder);
  }
  closedir(dir);
  return folders;
}

// A missing or unreadable record means the service never started. A record of a running state
// whose process is gone becomes stopped with ERROR_PROCESS_ABORTED. Nothing is written back, so
// the stored record stays as it was.
StatusRecord EffectiveStatus(const std::string& folder) {
  StatusRecord r;
  if (!ReadStatus(folder, &r)) {
    r = StatusRecord();
    r.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    r.status.dwCurrentState = SERVICE_STOPPED;
    r.status.dwWin32ExitCode = ERROR_SERVICE_NEVER_STARTED;
    return r;
  }
  if (r.status.dwCurrentState != SERVICE_STOPPED && !ProcessAlive(r.pid, r.start_time)) {
    r.status = SERVICE_STATUS();
    r.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    r.status.dwCurrentState = SERVICE_STOPPED;
    r.status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    r.pid = 0;
  }
  // A service that recorded its own stop still has its pid in the record; it is cleared because
  // that number may since belong to another process.
  if (r.status.dwCurrentState == SERVICE_STOPPED) r.pid = 0;
  return r;
}

bool ServiceActive(const std::string& folder) {
  return EffectiveStatus(folder).status.dwCurrentState != SERVICE_STOPPED;
}

// Returns 0 for no such process, which ProcessAlive relies on as its sign of a dead one.
uint64_t ProcessStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  std::string stat;
  if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return 0;
  // The command name may hold blanks and ')', so fields are counted from
  // the last ')': start time is field 22.
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream in(stat.substr(paren + 1));
  std::string field;
  // The first field after ')' is the process state, number 3, so counting starts there.
  for (int number = 3; in >> field; ++number) {
    if (number == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

// The start time tells the service from a later process that was given the same pid; a recorded 0
// accepts whatever process has it. An ended process keeps its /proc entry until it is reaped, so
// it counts as alive until then.
bool ProcessAlive(pid_t pid, uint64_t start_time) {
  uint64_t actual = ProcessStartTime(pid);
  return actual != 0 && (start_time == 0 || actual == start_time);
}

bool RemoveIfDeletedAndStopped(const std::string& root, const std::string& folder) {
  // The lock is held from reading the config to the removal, so other holders of it cannot change
  // the service in between. False also covers a service that is not marked for deletion or is
  // still active.
  FolderLock lock(root);
  ServiceConfig config;
  if (!lock.locked() || !ReadConfig(folder, &config)) return false;
  if (!config.delete_pending || ServiceActive(folder)) return false;
  return RemoveServiceFolder(folder);
}

}  // namespace plat::scm
