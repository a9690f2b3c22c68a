/*
 * Closes service-manager handles in two ways: Reset drops the handle whatever CloseServiceHandle
 * returns, while Close keeps it on failure, so the caller can read the error.
 */
#include "platform/unique_service_handle.h"

#include "platform/last_error.h"

namespace plat {

UniqueServiceHandle& UniqueServiceHandle::operator=(UniqueServiceHandle&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

SC_HANDLE UniqueServiceHandle::Release() {
  SC_HANDLE handle = handle_;
  handle_ = nullptr;
  return handle;
}

void UniqueServiceHandle::Reset(SC_HANDLE handle) {
  if (handle_) {
    const uint32_t saved = GetLastError();
    CloseServiceHandle(handle_);
    SetLastError(saved);
  }
  handle_ = handle;
}

bool UniqueServiceHandle::Close() {
  if (!handle_) return true;
  if (!CloseServiceHandle(handle_)) return false;
  // Cleared so that the destructor does not close it again.
  handle_ = nullptr;
  return true;
}

}  // namespace plat
