/*
 * Carries out registry calls as short steps over HiveDb. A call on a key turns its handle into an
 * OpenKey (hive, connection, key id, access), locks that connection's mutex, runs one store
 * operation and leaves through Fail. Resolve opens a connection for a hive handle and looks other
 * handles up in the Handles() table, which OpenOrCreate fills and RegCloseKey empties. The typed
 * helpers go through RegQueryValueEx and RegSetValueEx, and so share their checks and error
 * reporting.
 */
#include "platform/registry.h"

#include <cstring>
#include <memory>

#include "platform/internal/registry_handles.h"
#include "platform/internal/registry_store.h"
#include "platform/internal/thread_text.h"

namespace plat {

namespace {

using reg::Handles;
using reg::HiveDb;
using reg::HiveFileName;
using reg::IsHive;
using reg::kRootKeyId;
using reg::Mode;
using reg::OpenKey;
using reg::RootFolder;
using reg::SplitPath;

// One per thread, like the last error, so a failure on one thread does not replace the path
// another is about to read.
thread_local internal::ThreadText t_error_path;

// Every call ends here: sets the last error and what RegistryErrorPath says.
uint32_t Fail(uint32_t code) {
  SetLastError(code);
  // Taken on success too, but then dropped in favour of "".
  std::string path = reg::TakeFaultPath();
  t_error_path.Set(code == ERROR_SUCCESS ? std::string() : path);
  return code;
}

constexpr uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// The key that `key` stands for, when its handle has one of `rights` (or
// `rights` is 0). A hive handle gets a connection of its own in `hive_mode`.
uint32_t Resolve(HKEY key, uint32_t rights, Mode hive_mode, OpenKey* out) {
  // A hive handle skips the rights test and gets KEY_ALL_ACCESS; hive_mode matters only in this
  // branch.
  if (IsHive(key)) {
    std::shared_ptr<HiveDb> db;
    uint32_t err = HiveDb::Open(key, hive_mode, &db);
    if (err != ERROR_SUCCESS) return err;
    *out = OpenKey{key, std::move(db), kRootKeyId, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  // The caller gets a copy that shares the connection, so closing the handle on another thread
  // does not pull the connection away in mid-call.
  std::shared_ptr<OpenKey> open = Handles().Find(key);
  if (!open) return ERROR_INVALID_HANDLE;
  // One matching bit is enough: with kWriteRights, a handle that has only KEY_SET_VALUE passes.
  if (rights != 0 && (open->access & rights) == 0) return ERROR_ACCESS_DENIED;
  *out = *open;
  return ERROR_SUCCESS;
}

// KEY_READ (0x20019) shares no bit with kWriteRights (0x6) and gives kRead; KEY_WRITE (0x20006)
// gives kWrite.
Mode ModeFor(uint32_t access) {
  return (access & kWriteRights) ? Mode::kWrite : Mode::kRead;
}

uint32_t OpenOrCreate(HKEY key, std::string_view sub_key, uint32_t access,
                      HKEY* result, bool create, uint32_t* disposition) {
  if (result == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *result = HKEY_NULL;
  // Creating needs a writing connection even when the caller asks only for KEY_READ.
  Mode work_mode = create ? Mode::kWrite : ModeFor(access);
  OpenKey parent;
  // Opening asks no right of the parent handle, while creating needs KEY_CREATE_SUB_KEY. Only
  // creation may make a missing hive file.
  uint32_t err = Resolve(key, create ? uint32_t{KEY_CREATE_SUB_KEY} : 0u,
                         create ? Mode::kCreate : work_mode, &parent);
  if (err != ERROR_SUCCESS) return Fail(err);

  // Every handle has a connection of its own, read-only unless it may write.
  std::shared_ptr<HiveDb> db = parent.db;
  // For a hive, Resolve has just opened a connection; an open key's connection belongs to its own
  // handle and is not reused.
  if (!IsHive(key)) {
    err = HiveDb::Open(parent.hive, work_mode, &db);
    if (err != ERROR_SUCCESS) return Fail(err);
  }
  std::vector<std::string_view> parts = SplitPath(sub_key);
  int64_t id = 0;
  bool created = false;
  {
    // The lock ends with this block, because db may be replaced below and the mutex belongs to the
    // connection it points to now.
    vcl::MutexLock lock(db->mu());
    err = create ? db->CreatePath(parent.id, parts, &id, &created)
                 : db->Walk(parent.id, parts, &id);
  }
  if (err != ERROR_SUCCESS) return Fail(err);
  // After RegCreateKeyEx with KEY_READ the connection is writable but the handle may not write, so
  // a read-only one takes its place. The key id stays valid, as both connections are to the same
  // hive.
  if (db->writable() != (ModeFor(access) != Mode::kRead)) {
    err = HiveDb::Open(parent.hive, ModeFor(access), &db);
    if (err != ERROR_SUCCESS) return Fail(err);
  }
  *result = Handles().Add(OpenKey{parent.hive, std::move(db), id, access});
  // Written only on success; after a failure the caller's variable is unchanged.
  if (disposition) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return Fail(ERROR_SUCCESS);
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t RegOpenKeyEx(HKEY key, std::string_view sub_key, uint32_t access,
                      HKEY* result) {
  return OpenOrCreate(key, sub_key, access, result, false, nullptr);
}

uint32_t RegCreateKeyEx(HKEY key, std::string_view sub_key, uint32_t access,
                        HKEY* result, uint32_t* disposition) {
  return OpenOrCreate(key, sub_key, access, result, true, disposition);
}

uint32_t RegCloseKey(HKEY key) {
  if (IsHive(key)) return Fail(ERROR_SUCCESS);
  return Fail(Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

uint32_t RegQueryValueEx(HKEY key, std::string_view name, uint32_t* type,
                         uint8_t* data, uint32_t* data_size) {
  // Without data_size the capacity of the buffer would be unknown.
  if (data != nullptr && data_size == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  OpenKey k;
  uint32_t err = Resolve(key, KEY_QUERY_VALUE, Mode::kRead, &k);
  if (err != ERROR_SUCCESS) return Fail(err);
  // Declared after k, so the mutex is released before k lets go of the connection.
  vcl::MutexLock lock(k.db->mu());
  uint32_t value_type = REG_NONE;
  std::vector<uint8_t> bytes;
  if ((err = k.db->GetValue(k.id, name, &value_type, &bytes)) != ERROR_SUCCESS) {
    return Fail(err);
  }
  if (type) *type = value_type;
  // With neither data nor data_size the call only tells whether the value exists, and its type.
  if (data_size == nullptr) return Fail(ERROR_SUCCESS);
  // Saved first, since the next line overwrites the capacity with the real size.
  uint32_t capacity = *data_size;
  *data_size = static_cast<uint32_t>(bytes.size());
  if (data == nullptr) return Fail(ERROR_SUCCESS);
  // A 4-byte buffer for a 10-byte value gets nothing copied, and *data_size is 10.
  if (capacity < bytes.size()) return Fail(ERROR_MORE_DATA);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return Fail(ERROR_SUCCESS);
}

uint32_t RegSetValueEx(HKEY key, std::string_view name, uint32_t type,
                       const uint8_t* data, uint32_t size) {
  // Null data with size 0 is allowed and stores an empty value.
  if (data == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
  OpenKey k;
  uint32_t err = Resolve(key, KEY_SET_VALUE, Mode::kCreate, &k);
  if (err != ERROR_SUCCESS) return Fail(err);
  vcl::MutexLock lock(k.db->mu());
  return Fail(k.db->SetValue(k.id, name, type, data, size));
}

uint32_t RegDeleteValue(HKEY key, std::string_view name) {
  OpenKey k;
  // kWrite rather than kCreate: a deletion must not bring a missing hive file into being.
  uint32_t err = Resolve(key, KEY_SET_VALUE, Mode::kWrite, &k);
  if (err != ERROR_SUCCESS) return Fail(err);
  vcl::MutexLock lock(k.db->mu());
  return Fail(k.db->DeleteValue(k.id, name));
}

uint32_t RegDeleteKey(HKEY key, std::string_view sub_key) {
  // Tests the split path, so a sub_key made only of separators is refused as well.
  if (SplitPath(sub_key).empty()) return Fail(ERROR_INVALID_PARAMETER);
  OpenKey k;
  uint32_t err = Resolve(key, kWriteRights, Mode::kWrite, &k);
  if (err != ERROR_SUCCESS) return Fail(err);
  vcl::MutexLock lock(k.db->mu());
  return Fail(k.db->DeleteKey(k.id, sub_key, false));
}

uint32_t RegDeleteTree(HKEY key, std::string_view sub_key) {
  OpenKey k;
  uint32_t err = Resolve(key, kWriteRights, Mode::kWrite, &k);
  if (err != ERROR_SUCCESS) return Fail(err);
  vcl::MutexLock lock(k.db->mu());
  // The last argument makes the deletion recursive; RegDeleteKey passes false. An empty sub_key is
  // let through here because it means emptying the key itself.
  return Fail(k.db->DeleteKey(k.id, sub_key, true));
}

// The index counts the subkeys as they are at this call. With a, b and c, deleting a moves b to
// index 0, so going on to index 1 would skip b.
uint32_t RegEnumKeyEx(HKEY key, uint32_t index, std::string* name) {
  if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  OpenKey k;
  uint32_t err = Resolve(key, KEY_ENUMERATE_SUB_KEYS, Mode::kRead, &k);
  if (err != ERROR_SUCCESS) return Fail(err);
  vcl::MutexLock lock(k.db->mu());
  return Fail(k.db->Enum(false, k.id, index, name, nullptr));
}

uint32_t RegEnumValue(HKEY key, uint32_t index, std::string* name,
                      uint32_t* type) {
  if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  OpenKey k;
  // On a hive handle this opens a connection for each index asked; an opened key reuses its own.
  uint32_t err = Resolve(key, KEY_QUERY_VALUE, Mode::kRead, &k);
  if (err != ERROR_SUCCESS) return Fail(err);
  vcl::MutexLock lock(k.db->mu());
  return Fail(k.db->Enum(true, k.id, index, name, type));
}

// ---------------------------------------------------------------------------
// Typed conveniences.

uint32_t RegQueryBinary(HKEY key, std::string_view name,
                        std::vector<uint8_t>* value, uint32_t* type) {
  // Sized first, then read; a value that grows in between is asked again.
  for (;;) {
    uint32_t size = 0;
    uint32_t err = RegQueryValueEx(key, name, type, nullptr, &size);
    if (err != ERROR_SUCCESS) return err;
    value->resize(size);
    err = RegQueryValueEx(key, name, type, value->data(), &size);
    if (err == ERROR_MORE_DATA) continue;
    // The value may also have shrunk since it was sized: 10 bytes then and 6 now leaves 6.
    if (err == ERROR_SUCCESS) value->resize(size);
    return err;
  }
}

uint32_t RegQueryString(HKEY key, std::string_view name, std::string* value) {
  std::vector<uint8_t> bytes;
  uint32_t type = REG_NONE;
  uint32_t err = RegQueryBinary(key, name, &bytes, &type);
  if (err != ERROR_SUCCESS) return err;
  // Goes through Fail because the successful query above has set the last error to ERROR_SUCCESS.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return Fail(ERROR_INVALID_DATA);
  // Drops one NUL at most; text stored without one is kept whole.
  if (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  value->assign(bytes.begin(), bytes.end());
  return ERROR_SUCCESS;
}

uint32_t RegQueryDword(HKEY key, std::string_view name, uint32_t* value) {
  std::vector<uint8_t> bytes;
  uint32_t type = REG_NONE;
  uint32_t err = RegQueryBinary(key, name, &bytes, &type);
  if (err != ERROR_SUCCESS) return err;
  // The size is tested before the four bytes are indexed. Bytes 2A 01 00 00 give 0x2A + 0x01 * 256
  // = 298.
  if (type != REG_DWORD || bytes.size() != 4) return Fail(ERROR_INVALID_DATA);
  *value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
           uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  return ERROR_SUCCESS;
}

uint32_t RegSetString(HKEY key, std::string_view name, std::string_view value,
                      uint32_t type) {
  // Copied because a string_view need not end in a NUL. "ab" is stored as 3 bytes, "" as 1.
  std::string bytes(value);
  bytes.push_back('\0');
  return RegSetValueEx(key, name, type,
                       reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<uint32_t>(bytes.size()));
}

uint32_t RegSetDword(HKEY key, std::string_view name, uint32_t value) {
  // Shifts fix the order as little-endian whatever the host's is: 298 becomes 2A 01 00 00.
  const uint8_t bytes[4] = {
      static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return RegSetValueEx(key, name, REG_DWORD, bytes, 4);
}

std::string RegistryHivePath(HKEY hive) {
  const char* file = HiveFileName(hive);
  return file ? RootFolder() + "/" + file : std::string();
}

// Does not go through Fail, so asking for the path leaves the last error as it was.
std::string RegistryErrorPath() { return t_error_path.Get(); }

}  // namespace plat
