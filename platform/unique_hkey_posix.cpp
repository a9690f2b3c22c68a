/*
 * Closes registry keys in Reset, which move assignment, Put and the destructor all go through.
 */
#include "platform/unique_hkey.h"

#include "platform/last_error.h"

namespace plat {

UniqueHkey& UniqueHkey::operator=(UniqueHkey&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

HKEY* UniqueHkey::Put() {
  // Must come first: the caller overwrites key_ through the pointer, and the old handle would
  // leak.
  Reset();
  return &key_;
}

HKEY UniqueHkey::Release() {
  const HKEY key = key_;
  key_ = HKEY_NULL;
  return key;
}

void UniqueHkey::Reset(HKEY key) {
  if (key_ != HKEY_NULL) {
    const uint32_t saved = GetLastError();
    RegCloseKey(key_);
    SetLastError(saved);
  }
  key_ = key;
}

}  // namespace plat
