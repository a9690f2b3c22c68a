// The handles and failure reporting shared by the control-side calls of the
// service manager; used only by them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/last_error.h"
#include "platform/service_manager.h"

namespace plat {

struct ScHandle {
  enum Kind : uint32_t { kManager = 0x53434d48, kService = 0x53565348 };
  Kind kind;
  std::string root;
  std::string name;  // service name as registered
  std::string folder;
  uint32_t access = 0;
};

namespace scm {

inline ScHandle* AsManager(SC_HANDLE h) {
  return h && h->kind == ScHandle::kManager ? h : nullptr;
}
inline ScHandle* AsService(SC_HANDLE h) {
  return h && h->kind == ScHandle::kService ? h : nullptr;
}

// Sets the last error and the detail that ServiceErrorDetail reports; false.
bool Fail(uint32_t code, const std::string& detail = std::string());
// Fail(Win32ErrorFromErrno(err), what + ": " + the system's text for err).
bool FailErrno(int err, const std::string& what);
// The last error ERROR_SUCCESS, no detail; true.
bool Succeed();
// Fail for a service record that could not be read (errno as ReadConfig
// left it): ERROR_SERVICE_DOES_NOT_EXIST when it is missing,
// ERROR_INVALID_DATA when it is damaged, else the errno's error.
bool FailConfigRead(const std::string& folder);

}  // namespace scm
}  // namespace plat
