// The owner of one open registry key (platform/registry.h).
//
// Every place that opens a key holds the handle in a UniqueHkey, so that it
// is closed exactly once, on every way out. Move-only: a moved-from owner
// holds nothing. A hive handle may be held too; closing it does nothing.
//
//   plat::UniqueHkey key;
//   if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, path, plat::KEY_READ, key.Put()) != 0) ...
//   plat::RegQueryString(key.get(), "Location", &value);
#pragma once

#include "platform/registry.h"

namespace plat {

class UniqueHkey {
 public:
  UniqueHkey() = default;
  // Takes `key` over; HKEY_NULL holds nothing.
  explicit UniqueHkey(HKEY key) : key_(key) {}
  ~UniqueHkey() { Reset(); }
  UniqueHkey(UniqueHkey&& other) noexcept : key_(other.Release()) {}
  UniqueHkey& operator=(UniqueHkey&& other) noexcept;
  UniqueHkey(const UniqueHkey&) = delete;
  UniqueHkey& operator=(const UniqueHkey&) = delete;

  // The handle, HKEY_NULL when none is held. It stays owned here.
  HKEY get() const { return key_; }
  bool valid() const { return key_ != HKEY_NULL; }

  // Closes what is held and gives the place of the handle, for the result
  // argument of RegOpenKeyEx and RegCreateKeyEx (which leave HKEY_NULL
  // there when they fail).
  HKEY* Put();

  // Gives the handle up without closing it; the owner then holds none.
  HKEY Release();

  // Closes the handle held (if any) and takes `key` over. The thread's last
  // error is left as it was, so a failure path may close first and report
  // the error after.
  void Reset(HKEY key = HKEY_NULL);

 private:
  HKEY key_ = HKEY_NULL;
};

}  // namespace plat
