// The owner of one service-manager handle (SC_HANDLE, platform/
// service_manager.h), the way UniqueFd owns a descriptor.
//
// Every holder of a manager or service handle keeps it here, so that it is
// closed exactly once, on every way out. Closing keeps the thread's last
// error as it was, so a failure path may let the owner go and report the
// error of the call that failed. Move-only; one thread at a time.
#pragma once

#include "platform/service_manager.h"

namespace plat {

class UniqueServiceHandle {
 public:
  UniqueServiceHandle() = default;
  // Takes `handle` over; nullptr holds nothing.
  explicit UniqueServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~UniqueServiceHandle() { Reset(); }
  UniqueServiceHandle(UniqueServiceHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueServiceHandle& operator=(UniqueServiceHandle&& other) noexcept;
  UniqueServiceHandle(const UniqueServiceHandle&) = delete;
  UniqueServiceHandle& operator=(const UniqueServiceHandle&) = delete;

  // The handle, nullptr when none is held. It stays owned here.
  SC_HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }

  // Gives the handle up without closing it; the owner then holds none.
  SC_HANDLE Release();

  // Closes the handle held (if any), the last error left as it was, and
  // takes `handle` over.
  void Reset(SC_HANDLE handle = nullptr);

  // Closes the handle held and reports it: true when none is held
  // afterwards. When CloseServiceHandle fails the handle stays held, with
  // the last error it set.
  bool Close();

 private:
  SC_HANDLE handle_ = nullptr;
};

}  // namespace plat
