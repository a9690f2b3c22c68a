// The hive store behind the registry calls; used only by registry_posix.cpp.
//
// One SQLite file per hive (HiveFileName) in the root folder named by
// GW_REGISTRY_ROOT, read at every open. Keys form a tree of rows (id, parent,
// name, lower-case name); the hive's own key is kRootKeyId. Ids are never
// reused, so a handle to a deleted key cannot land on a newer key. Key and
// value names compare ASCII-case-insensitively.
//
// Every call returns a Win32 error code and leaves the thread's last error
// alone: the registry calls set it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/sqlite_handles.h"
#include "vcl/Mutex.h"

namespace plat::reg {

inline constexpr int64_t kRootKeyId = 1;

// How a hive file is opened. kCreate makes the root folder (0700), the hive
// file (0600) and the schema when missing; the others never create anything.
enum class Mode { kRead, kWrite, kCreate };

// The key names of a "\"-separated path; empty parts are dropped.
std::vector<std::string_view> SplitPath(std::string_view path);

// The hive file's name ("HKLM.db", ...), nullptr for other handles.
const char* HiveFileName(HKEY hive);
bool IsHive(HKEY key);

// GW_REGISTRY_ROOT, or the default root when it is unset or empty.
std::string RootFolder();

// The file or folder a failing store operation could not use is noted for
// the calling thread; TakeFaultPath() hands it over and forgets it (""
// when nothing was noted since the last take).
void NoteFaultPath(std::string path);
std::string TakeFaultPath();

// One connection to a hive file, with the tree operations on key ids.
// A key id that no longer exists gives ERROR_KEY_DELETED.
class HiveDb {
 public:
  ~HiveDb();

  // Opens `hive`'s file in `mode`. ERROR_FILE_NOT_FOUND when a read or write
  // open finds no folder, no file or an empty file; ERROR_ACCESS_DENIED when
  // the root is not a usable folder; ERROR_BADDB for a foreign file. Every
  // failure of the store itself, here and in the operations below, notes
  // the path at fault (NoteFaultPath).
  static uint32_t Open(HKEY hive, Mode mode, std::shared_ptr<HiveDb>* out);

  bool writable() const { return writable_; }

  // Held for the whole of each operation: a handle may be used by several
  // threads, and one connection holds one transaction at a time.
  vcl::Mutex& mu() RETURN_CAPABILITY(mu_) { return mu_; }

  uint32_t KeyExists(int64_t id) REQUIRES(mu_);

  // Follows `parts` down from `parent`. ERROR_FILE_NOT_FOUND when a part is
  // missing; ERROR_KEY_DELETED when `parent` itself is gone.
  uint32_t Walk(int64_t parent, const std::vector<std::string_view>& parts,
                int64_t* id) REQUIRES(mu_);

  // Like Walk but creates the missing keys, all or none.
  uint32_t CreatePath(int64_t parent, const std::vector<std::string_view>& parts,
                      int64_t* id, bool* created) REQUIRES(mu_);

  // ERROR_FILE_NOT_FOUND when the value does not exist.
  uint32_t GetValue(int64_t key, std::string_view name, uint32_t* type,
                    std::vector<uint8_t>* data) REQUIRES(mu_);
  // Inserts or replaces; a replaced value keeps the case of its first name.
  uint32_t SetValue(int64_t key, std::string_view name, uint32_t type,
                    const uint8_t* data, uint32_t size) REQUIRES(mu_);
  // ERROR_FILE_NOT_FOUND when the value does not exist.
  uint32_t DeleteValue(int64_t key, std::string_view name) REQUIRES(mu_);

  // Deletes `path` below `parent`: only when it has no subkeys unless `tree`;
  // with `tree` and an empty path, empties `parent` instead.
  uint32_t DeleteKey(int64_t parent, std::string_view path, bool tree) REQUIRES(mu_);

  // The name (and type) of the child key or value at `index`, in lower-case
  // name order; ERROR_NO_MORE_ITEMS past the last one.
  uint32_t Enum(bool values, int64_t key, uint32_t index, std::string* name,
                uint32_t* type) REQUIRES(mu_);

 private:
  HiveDb(std::string file, bool writable);

  // Opens the connection to file_ (and makes the schema for kCreate).
  uint32_t Connect(Mode mode) REQUIRES(mu_);
  // The Win32 code for SQLite result `rc`; notes the path when it failed.
  uint32_t Fault(int rc) REQUIRES(mu_);
  uint32_t CheckSchema() REQUIRES(mu_);
  uint32_t DeleteSubtree(int64_t id, bool keep_self) REQUIRES(mu_);

  vcl::Mutex mu_;
  SqliteConnection db_ GUARDED_BY(mu_);
  const std::string file_;
  bool writable_;
};

}  // namespace plat::reg
