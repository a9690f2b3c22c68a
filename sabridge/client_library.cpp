// Finding, loading, binding and freeing the client library.
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "sabridge/client_api.h"
#include "sabridge/sabridge.h"
#include "vcl/Mutex.h"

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
  plat::UniqueModule fModule;
  ClientApi fApi{};
  int fLoads = 0;  // every successful load counts; the last free unloads
};

vcl::Mutex loader_mutex;
LoadedLibrary loaded GUARDED_BY(loader_mutex);
std::atomic<const ClientApi*> current{nullptr};

// False when any entry is missing.
bool BindAll(plat::HMODULE module, ClientApi* api) {
  bool all = true;
  all &= plat::GetProcAddressAs(module, "db_version_check", &api->db_version_check);
  all &= plat::GetProcAddressAs(module, "db_init", &api->db_init);
  all &= plat::GetProcAddressAs(module, "db_fini", &api->db_fini);
  all &= plat::GetProcAddressAs(module, "db_string_connect", &api->db_string_connect);
  all &= plat::GetProcAddressAs(module, "dbpp_setconnect", &api->dbpp_setconnect);
  all &= plat::GetProcAddressAs(module, "dbpp_disconnect", &api->dbpp_disconnect);
  all &= plat::GetProcAddressAs(module, "dbpp_prepare_describe", &api->dbpp_prepare_describe);
  all &= plat::GetProcAddressAs(module, "dbpp_select", &api->dbpp_select);
  all &= plat::GetProcAddressAs(module, "dbpp_execute_into", &api->dbpp_execute_into);
  all &= plat::GetProcAddressAs(module, "dbpp_execute_imm", &api->dbpp_execute_imm);
  all &= plat::GetProcAddressAs(module, "dbpp_dropstmt", &api->dbpp_dropstmt);
  all &= plat::GetProcAddressAs(module, "dbpp_declare", &api->dbpp_declare);
  all &= plat::GetProcAddressAs(module, "dbpp_open", &api->dbpp_open);
  all &= plat::GetProcAddressAs(module, "dbpp_fetch", &api->dbpp_fetch);
  all &= plat::GetProcAddressAs(module, "dbpp_close", &api->dbpp_close);
  all &= plat::GetProcAddressAs(module, "dbpp_describe", &api->dbpp_describe);
  all &= plat::GetProcAddressAs(module, "dbpp_describe_cursor", &api->dbpp_describe_cursor);
  all &= plat::GetProcAddressAs(module, "dbpp_put_into", &api->dbpp_put_into);
  all &= plat::GetProcAddressAs(module, "dbpp_update", &api->dbpp_update);
  all &= plat::GetProcAddressAs(module, "dbpp_delete", &api->dbpp_delete);
  all &= plat::GetProcAddressAs(module, "dbpp_get_data", &api->dbpp_get_data);
  all &= plat::GetProcAddressAs(module, "dbpp_resume", &api->dbpp_resume);
  all &= plat::GetProcAddressAs(module, "dbpp_commit", &api->dbpp_commit);
  all &= plat::GetProcAddressAs(module, "dbpp_rollback", &api->dbpp_rollback);
  all &= plat::GetProcAddressAs(module, "db_cancel_request", &api->db_cancel_request);
  all &= plat::GetProcAddressAs(module, "sqlerror_message", &api->sqlerror_message);
  all &= plat::GetProcAddressAs(module, "db_register_a_callback", &api->db_register_a_callback);
  all &= plat::GetProcAddressAs(module, "alloc_sqlda", &api->alloc_sqlda);
  all &= plat::GetProcAddressAs(module, "free_sqlda", &api->free_sqlda);
  all &= plat::GetProcAddressAs(module, "fill_sqlda", &api->fill_sqlda);
  all &= plat::GetProcAddressAs(module, "free_filled_sqlda", &api->free_filled_sqlda);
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
    plat::UniqueHkey key;
    if (plat::RegOpenKeyEx(hive, kLocationKey, plat::KEY_READ, key.Put()) != plat::ERROR_SUCCESS) {
      continue;
    }
    std::string value;
    if (plat::RegQueryString(key.get(), "Location", &value) == plat::ERROR_SUCCESS) return value;
  }
  return std::nullopt;
}

enum class Attempt { kAccepted, kNotFound, kWrongVersion };

// Loads `path` and keeps it when it serves our interface version with every
// entry the bridge calls; a library lacking an entry counts as another
// version, since calling a missing entry would crash. A bare file name is
// looked up beside the program first, then through the system's search
// (LoadLibrary's rule).
Attempt TryLoad(const std::string& path) REQUIRES(loader_mutex) {
  plat::UniqueModule module(plat::LoadLibrary(path));
  if (!module.valid()) return Attempt::kNotFound;
  ClientApi api{};
  if (!BindAll(module.get(), &api) || api.db_version_check(kInterfaceVersion) == 0)
    return Attempt::kWrongVersion;
  loaded.fModule = std::move(module);
  loaded.fApi = api;
  return Attempt::kAccepted;
}

int LoadLocked(const char* folder) REQUIRES(loader_mutex) {
  std::vector<std::optional<std::string>> candidates;
  if (folder != nullptr) candidates.push_back(PathIn(folder, kLibraryFile));
  if (std::optional<std::string> location = RegistryLocation()) {
    // The value always gets a separator: an empty one names the root folder.
    const std::string installed = location->empty() ? "/" : *location;
    candidates.push_back(PathIn(installed, std::string(kLocationSubfolder) + kLibraryFile));
  }
  candidates.push_back(std::string(kLibraryFile));

  bool wrong_version = false;
  for (const std::optional<std::string>& path : candidates) {
    if (!path) continue;  // did not fit the path buffer
    switch (TryLoad(*path)) {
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
  vcl::MutexLock lock(loader_mutex);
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
  vcl::MutexLock lock(loader_mutex);
  if (loaded.fLoads == 0) {
    plat::SetLastError(plat::ERROR_INVALID_HANDLE);
    return SA_FREE_FAILED;
  }
  if (--loaded.fLoads > 0) return SA_OK;
  current.store(nullptr, std::memory_order_release);
  plat::UniqueModule module = std::move(loaded.fModule);
  loaded = LoadedLibrary{};
  // FreeLibrary's refusal sets ERROR_INVALID_HANDLE.
  return module.Free() ? SA_OK : SA_FREE_FAILED;
}

void SetClientForTesting(const ClientApi* api) { current.store(api, std::memory_order_release); }

}  // namespace sabridge
