// The registry: a tree of keys holding typed, named values, in hives.
//
// Storage: one SQLite file per hive (HKLM.db, HKCU.db, HKCR.db, HKU.db) in a
// root folder named by the environment variable GW_REGISTRY_ROOT (default
// /var/lib/dorvik-gw/registry), read at every open. Hive files are created
// with mode 0600 and the folder with 0700, only by calls that write (create a
// key, or set a value on a hive handle). Opens for reading never create
// anything: a missing folder or hive file reads as a missing key. Several
// processes may share the store; each write is one transaction, and a store
// locked by another writer is waited for up to 5 seconds (then ERROR_TIMEOUT).
// A root that exists but is not a usable folder gives ERROR_ACCESS_DENIED.
//
// Paths: "\" separates key names; leading, trailing and doubled separators
// are ignored, so "" names the key itself. Key and value names compare
// ASCII-case-insensitively and keep the case they were first created with.
// The empty value name is the key's default value.
//
// Handles carry the access they were opened with. Reading values needs
// KEY_QUERY_VALUE, enumerating subkeys KEY_ENUMERATE_SUB_KEYS, setting and
// deleting values KEY_SET_VALUE, creating subkeys KEY_CREATE_SUB_KEY, and
// deleting subkeys either of the last two (KEY_READ has neither, so writes
// through it fail with ERROR_ACCESS_DENIED). The hive handles themselves act
// with full access. A handle whose key was deleted meanwhile fails with
// ERROR_KEY_DELETED. Handles may be used from any thread.
//
// Every function returns its result code (ERROR_SUCCESS = 0 or a Win32 error
// number, like the Win32 calls it stands in for) and sets the thread's last
// error (platform/last_error.h) to the same code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/last_error.h"

namespace plat {

// Value types.
enum : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,         // text; the data normally ends with one NUL
  REG_EXPAND_SZ = 2,  // like REG_SZ, stored and returned as given
  REG_BINARY = 3,
  REG_DWORD = 4,      // 4 bytes, little-endian
};

// Access rights.
enum : uint32_t {
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_NOTIFY = 0x0010,
  KEY_READ = 0x20019,
  KEY_WRITE = 0x20006,
  KEY_ALL_ACCESS = 0xF003F,
};

// RegCreateKeyEx dispositions.
enum : uint32_t {
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
};

// An open key or a hive. Opaque; the 32-bit value is the handle's identity.
enum class HKEY : uint32_t {};

inline constexpr HKEY HKEY_NULL = HKEY{0};
inline constexpr HKEY HKEY_CLASSES_ROOT = HKEY{0x80000000u};
inline constexpr HKEY HKEY_CURRENT_USER = HKEY{0x80000001u};
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY{0x80000002u};
inline constexpr HKEY HKEY_USERS = HKEY{0x80000003u};

// Opens the existing key `sub_key` below `key` (a hive or an open key) with
// `access`; *result gets the new handle, HKEY_NULL on failure.
// ERROR_FILE_NOT_FOUND when the key does not exist.
uint32_t RegOpenKeyEx(HKEY key, std::string_view sub_key, uint32_t access,
                      HKEY* result);

// Opens `sub_key` below `key`, creating it and its missing parents.
// *disposition (optional) tells which happened. Creating needs a writable
// store whatever `access` says.
uint32_t RegCreateKeyEx(HKEY key, std::string_view sub_key, uint32_t access,
                        HKEY* result, uint32_t* disposition = nullptr);

// Releases an open key. Closing a hive handle does nothing and succeeds.
uint32_t RegCloseKey(HKEY key);

// Reads value `name` of `key`. *type (optional) gets its type. With `data`
// null, *data_size gets the size in bytes. With `data` set, *data_size is its
// capacity on entry and the size on return; a buffer too small gives
// ERROR_MORE_DATA with the needed size in *data_size (and the type set).
// ERROR_FILE_NOT_FOUND when the value does not exist.
uint32_t RegQueryValueEx(HKEY key, std::string_view name, uint32_t* type,
                         uint8_t* data, uint32_t* data_size);

// Writes value `name` of `key` with `type` and `size` bytes of `data`,
// replacing any value of that name (whose name keeps its first case).
uint32_t RegSetValueEx(HKEY key, std::string_view name, uint32_t type,
                       const uint8_t* data, uint32_t size);

// ERROR_FILE_NOT_FOUND when the value does not exist.
uint32_t RegDeleteValue(HKEY key, std::string_view name);

// Deletes the key `sub_key` below `key` with its values. Like Win32 it refuses
// a key that has subkeys (ERROR_ACCESS_DENIED) and an empty `sub_key`
// (ERROR_INVALID_PARAMETER).
uint32_t RegDeleteKey(HKEY key, std::string_view sub_key);

// Deletes `sub_key` below `key` with all its subkeys and values. An empty
// `sub_key` empties `key` itself (its subkeys and values go, the key stays).
uint32_t RegDeleteTree(HKEY key, std::string_view sub_key);

// The name of the subkey / value at `index` (0-based, in lower-case name
// order); ERROR_NO_MORE_ITEMS past the last one.
uint32_t RegEnumKeyEx(HKEY key, uint32_t index, std::string* name);
uint32_t RegEnumValue(HKEY key, uint32_t index, std::string* name,
                      uint32_t* type = nullptr);

// Typed conveniences over RegQueryValueEx / RegSetValueEx.
// RegQueryString accepts REG_SZ and REG_EXPAND_SZ and drops the trailing NUL;
// RegQueryDword accepts a 4-byte REG_DWORD; RegQueryBinary accepts any type.
// A value of another type gives ERROR_INVALID_DATA.
uint32_t RegQueryString(HKEY key, std::string_view name, std::string* value);
uint32_t RegQueryDword(HKEY key, std::string_view name, uint32_t* value);
uint32_t RegQueryBinary(HKEY key, std::string_view name,
                        std::vector<uint8_t>* value, uint32_t* type = nullptr);
// RegSetString stores REG_SZ (or `type`) with a trailing NUL.
uint32_t RegSetString(HKEY key, std::string_view name, std::string_view value,
                      uint32_t type = REG_SZ);
uint32_t RegSetDword(HKEY key, std::string_view name, uint32_t value);

// The hive file of a predefined handle under the current root
// (GW_REGISTRY_ROOT), "" for other handles.
std::string RegistryHivePath(HKEY hive);

// What the calling thread's last registry call failed on when the store
// itself was at fault: the hive file (not a registry database or damaged,
// ERROR_BADDB; unreadable or read-only, ERROR_ACCESS_DENIED; locked,
// ERROR_TIMEOUT; ERROR_WRITE_FAULT), or the root folder (not a folder, or
// a new hive file or a write's journal cannot be made in it,
// ERROR_ACCESS_DENIED). "" after a success and after failures about keys,
// values, handles or their access rights: a missing hive file or folder
// reads as a missing key and gives "" too.
std::string RegistryErrorPath();

}  // namespace plat
