// Named, typed options kept as values of one registry key.
//
// A program registers its options with their types, creates the values
// that are missing, and then reads and writes them by name. Nothing is
// cached: every read and write opens the key (creating the missing keys of
// its path), does its one thing and closes it again, so a value that an
// operator changes is seen at its next read.
//
// Registry form of each type:
//   rtInteger  REG_DWORD, a signed 32-bit integer
//   rtString   REG_SZ
//   rtFloat    REG_BINARY of exactly 8 bytes: an IEEE 754 double,
//              little-endian (a date-time as days since 1899-12-30)
//   rtBoolean  REG_DWORD 0 or 1
//   rtNone     none; refused
//
// Errors:
// - A name that is not registered, or asked for with another type than
//   its own, logs a line naming it and the type asked for, then raises
//   Exception "TRegOptions.CheckName failed"; a second registration of a
//   name (in any case) logs "ERROR: Dublicate option name "..."" and raises
//   "TRegOptions.AddOption failed".
// - A value stored with another registry type (or a REG_BINARY of another
//   length than 8) raises ERegistryException naming the value, the key and
//   both types; CreateMissing leaves such a value as it is.
// - When the key cannot be opened (no rights), reads give the type's
//   default, and writes raise ERegistryException naming the value, the key
//   and the system's reason.
//
// Not re-entrant: one access at a time ("Registry not destroyed" fails an
// access started inside another), from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/unique_hkey.h"

// A type number outside these is refused as unknown.
enum TRegOptionType : int { rtNone = 0, rtInteger = 1, rtString = 2, rtFloat = 3, rtBoolean = 4 };

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or
// "HKEY_USERS"; "" for any other handle.
std::string RegRootName(plat::HKEY root);

class TRegOptions {
 public:
  TRegOptions() = default;
  TRegOptions(const TRegOptions&) = delete;
  TRegOptions& operator=(const TRegOptions&) = delete;

  // The key the options live in: `path` below `root`, the path beginning
  // with a backslash. Logs it; returns true.
  bool SetPath(plat::HKEY root, const std::string& path);
  bool AddOption(const std::string& name, TRegOptionType type);
  // True when `name` is registered with exactly `type`; raises otherwise.
  bool CheckName(const std::string& name, TRegOptionType type);

  // The value, or 0, "" or 0.0 when the key holds no value of that name.
  int32_t GetInteger(const std::string& name);
  std::string GetString(const std::string& name);
  double GetFloat(const std::string& name);
  void SetInteger(const std::string& name, int32_t value);
  void SetFloat(const std::string& name, double value);

  // Writes every registered value that is missing, in registration order,
  // with its type's default: 0, "", 0.0, false. Values that exist stay as
  // they are, whatever their type. One open for the whole pass.
  void CreateMissing();

 private:
  // The access in progress: the key as opened (nothing when the open
  // failed) and why the open failed.
  struct TAccess {
    plat::UniqueHkey fKey;
    uint32_t fOpenError = 0;
  };

  void OpenRegistry();
  void CloseRegistry();
  // Runs `body` between OpenRegistry and CloseRegistry.
  template <class Body>
  auto Access(Body&& body);

  std::string KeyText() const;
  // Reads `name` as `type` (REG_DWORD, REG_SZ or REG_BINARY); nothing when
  // the value is missing or the key is not open.
  std::optional<std::vector<uint8_t>> ReadValue(const std::string& name, uint32_t type);
  void WriteValue(const std::string& name, uint32_t type, const std::vector<uint8_t>& data);
  [[noreturn]] void RaiseWriteError(const std::string& name, uint32_t code);

  std::vector<std::pair<std::string, TRegOptionType>> fNames;
  plat::HKEY fRootKey = plat::HKEY_NULL;
  std::string fKeyPath;
  std::optional<TAccess> fRegistry;
};
