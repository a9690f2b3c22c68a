// Finding, loading, binding and freeing the client library.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "sabridge/client_api.h"
#include "sabridge/sabridge.h"

namespace sabridge {
namespace {

constexpr char kLibraryFile[] = "libdblib8.so";
constexpr int kInterfaceVersion = 8;
// Paths longer than this are not tried (the system's classic path limit,
// terminator included).
constexpr size_t kPathBuffer = 260;
constexpr char kLocationKey[] = "Software\\Sybase\\Adaptive Server Anywhere\\8.0";
// Libraries below the "Location" folder live in this subfolder.
constexpr char kLocationSubfolder[] = "win32/";

struct LoadedLibrary {
  void* fModule = nullptr;
  ClientApi fApi{};
  int fLoads = 0;  // every successful load counts; the last free unloads
};

std::mutex loader_mutex;
LoadedLibrary loaded;  // guarded by loader_mutex
std::atomic<const ClientApi*> current{nullptr};

template <typename Fn>
bool Bind(void* module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(dlsym(module, name));
  return *slot != nullptr;
}

// False when any entry is missing.
bool BindAll(void* module, ClientApi* api) {
  bool all = true;
  all &= Bind(module, "db_version_check", &api->db_version_check);
  all &= Bind(module, "db_init", &api->db_init);
  all &= Bind(module, "db_fini", &api->db_fini);
  all &= Bind(module, "db_string_connect", &api->db_string_connect);
  all &= Bind(module, "dbpp_setconnect", &api->dbpp_setconnect);
  all &= Bind(module, "dbpp_disconnect", &api->dbpp_disconnect);
  all &= Bind(module, "dbpp_prepare_describe", &api->dbpp_prepare_describe);
  all &= Bind(module, "dbpp_select", &api->dbpp_select);
  all &= Bind(module, "dbpp_execute_into", &api->dbpp_execute_into);
  all &= Bind(module, "dbpp_execute_imm", &api->dbpp_execute_imm);
  all &= Bind(module, "dbpp_dropstmt", &api->dbpp_dropstmt);
  all &= Bind(module, "dbpp_declare", &api->dbpp_declare);
  all &= Bind(module, "dbpp_open", &api->dbpp_open);
  all &= Bind(module, "dbpp_fetch", &api->dbpp_fetch);
  all &= Bind(module, "dbpp_close", &api->dbpp_close);
  all &= Bind(module, "dbpp_describe", &api->dbpp_describe);
  all &= Bind(module, "dbpp_describe_cursor", &api->dbpp_describe_cursor);
  all &= Bind(module, "dbpp_put_into", &api->dbpp_put_into);
  all &= Bind(module, "dbpp_update", &api->dbpp_update);
  all &= Bind(module, "dbpp_delete", &api->dbpp_delete);
  all &= Bind(module, "dbpp_get_data", &api->dbpp_get_data);
  all &= Bind(module, "dbpp_resume", &api->dbpp_resume);
  all &= Bind(module, "dbpp_commit", &api->dbpp_commit);
  all &= Bind(module, "dbpp_rollback", &api->dbpp_rollback);
  all &= Bind(module, "db_cancel_request", &api->db_cancel_request);
  all &= Bind(module, "sqlerror_message", &api->sqlerror_message);
  all &= Bind(module, "db_register_a_callback", &api->db_register_a_callback);
  all &= Bind(module, "alloc_sqlda", &api->alloc_sqlda);
  all &= Bind(module, "free_sqlda", &api->free_sqlda);
  all &= Bind(module, "fill_sqlda", &api->fill_sqlda);
  all &= Bind(module, "free_filled_sqlda", &api->free_filled_sqlda);
  return all;
}

// folder + separator + file, with "\" read as "/"; an empty folder gives the
// bare file name. Nothing when the result would not fit the path buffer.
std::optional<std::string> PathIn(std::string folder, const std::string& file) {
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string path = folder + file;
  if (path.size() >= kPathBuffer) return std::nullopt;
  return path;
}

// The installation folder recorded in the registry, current user first. The
// machine's value is read only when the user's cannot be; an empty value
// counts as read.
std::optional<std::string> RegistryLocation() {
  for (plat::HKEY hive : {plat::HKEY_CURRENT_USER, plat::HKEY_LOCAL_MACHINE}) {
    plat::HKEY key = plat::HKEY_NULL;
    if (plat::RegOpenKeyEx(hive, kLocationKey, plat::KEY_READ, &key) != plat::ERROR_SUCCESS) {
      continue;
    }
    std::string value;
    uint32_t rc = plat::RegQueryString(key, "Location", &value);
    plat::RegCloseKey(key);
    if (rc == plat::ERROR_SUCCESS) return value;
  }
  return std::nullopt;
}

enum class Attempt { kAccepted, kNotFound, kWrongVersion };

// Loads `path` and keeps it when it serves our interface version with every
// entry the bridge calls; a library lacking an entry counts as another
// version, since calling a missing entry would crash.
Attempt TryLoad(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Attempt::kNotFound;
  ClientApi api{};
  if (!BindAll(module, &api) || api.db_version_check(kInterfaceVersion) == 0) {
    dlclose(module);
    return Attempt::kWrongVersion;
  }
  loaded.fModule = module;
  loaded.fApi = api;
  return Attempt::kAccepted;
}

// The folder of the running program, "" when unknown.
std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

// A bare file name is looked up beside the program first, then through the
// system's library search; a path is taken as it is.
void AddCandidates(const std::optional<std::string>& path, std::vector<std::string>* out) {
  if (!path) return;
  if (path->find('/') == std::string::npos) {
    if (std::optional<std::string> beside = PathIn(ProgramFolder(), *path)) {
      out->push_back(*beside);
    }
  }
  out->push_back(*path);
}

int LoadLocked(const char* folder) {
  std::vector<std::string> candidates;
  if (folder != nullptr) AddCandidates(PathIn(folder, kLibraryFile), &candidates);
  if (std::optional<std::string> location = RegistryLocation()) {
    // The value always gets a separator: an empty one names the root folder.
    const std::string installed = location->empty() ? "/" : *location;
    AddCandidates(PathIn(installed, std::string(kLocationSubfolder) + kLibraryFile), &candidates);
  }
  AddCandidates(std::string(kLibraryFile), &candidates);

  bool wrong_version = false;
  for (const std::string& path : candidates) {
    switch (TryLoad(path)) {
      case Attempt::kAccepted:
        return SA_OK;
      case Attempt::kWrongVersion:
        wrong_version = true;
        break;
      case Attempt::kNotFound:
        break;
    }
  }
  plat::SetLastError(plat::ERROR_MOD_NOT_FOUND);
  return wrong_version ? SA_WRONG_VERSION : SA_NO_LIBRARY;
}

}  // namespace

const ClientApi* Client() { return current.load(std::memory_order_acquire); }

int LoadClient(const char* folder) {
  std::lock_guard<std::mutex> lock(loader_mutex);
  if (loaded.fLoads > 0) {
    ++loaded.fLoads;
    return SA_OK;
  }
  int result = LoadLocked(folder);
  if (result == SA_OK) {
    loaded.fLoads = 1;
    current.store(&loaded.fApi, std::memory_order_release);
  }
  return result;
}

int FreeClient() {
  std::lock_guard<std::mutex> lock(loader_mutex);
  if (loaded.fLoads == 0) {
    plat::SetLastError(plat::ERROR_INVALID_HANDLE);
    return SA_FREE_FAILED;
  }
  if (--loaded.fLoads > 0) return SA_OK;
  current.store(nullptr, std::memory_order_release);
  void* module = loaded.fModule;
  loaded = LoadedLibrary{};
  if (dlclose(module) != 0) {
    plat::SetLastError(plat::ERROR_INVALID_HANDLE);
    return SA_FREE_FAILED;
  }
  return SA_OK;
}

void SetClientForTesting(const ClientApi* api) { current.store(api, std::memory_order_release); }

}  // namespace sabridge
