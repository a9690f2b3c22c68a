// The calling thread's last operating-system error, with Win32 numbers.
//
// Every layer call that can fail sets it; callers read it right after the
// failing call, before any other layer call.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Win32 error numbers the layers report.
enum : uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DATA = 13,
  ERROR_WRITE_FAULT = 29,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_HANDLE_EOF = 38,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_SEM_TIMEOUT = 121,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_PIPE_BUSY = 231,
  ERROR_NO_DATA = 232,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_NOT_OWNER = 288,
  ERROR_DIRECTORY = 267,
  WAIT_TIMEOUT_ERROR = 258,
  ERROR_PIPE_CONNECTED = 535,
  ERROR_BADDB = 1009,
  ERROR_KEY_DELETED = 1018,
  ERROR_INVALID_WINDOW_HANDLE = 1400,
  ERROR_INVALID_THREAD_ID = 1444,
  ERROR_SERVICE_REQUEST_TIMEOUT = 1053,
  ERROR_INVALID_SERVICE_CONTROL = 1052,
  ERROR_SERVICE_ALREADY_RUNNING = 1056,
  ERROR_SERVICE_DISABLED = 1058,
  ERROR_SERVICE_DOES_NOT_EXIST = 1060,
  ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061,
  ERROR_SERVICE_NOT_ACTIVE = 1062,
  ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063,
  ERROR_PROCESS_ABORTED = 1067,
  ERROR_INVALID_SERVICE_ACCOUNT = 1057,
  ERROR_SERVICE_MARKED_FOR_DELETE = 1072,
  ERROR_SERVICE_EXISTS = 1073,
  ERROR_SERVICE_NEVER_STARTED = 1077,
  ERROR_DUPLICATE_SERVICE_NAME = 1078,
  ERROR_SERVICE_SPECIFIC_ERROR = 1066,
  ERROR_DATABASE_DOES_NOT_EXIST = 1065,
  ERROR_TIMEOUT = 1460,
  ERROR_INCORRECT_SIZE = 1462,
};

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The system's message text for `code` ("The system cannot find the file
// specified."), or "" when the code has no text here.
std::string SystemErrorMessage(uint32_t code);

// Maps an errno value to the nearest Win32 number (ENOENT -> 2, EACCES -> 5,
// ...); values without a nearer number map to 31 (ERROR_GEN_FAILURE).
uint32_t Win32ErrorFromErrno(int err);

// SetLastError(Win32ErrorFromErrno(err)).
void SetLastErrorFromErrno(int err);

// For the layers' failure paths: set the last error and return false.
inline bool FailWith(uint32_t code) {
  SetLastError(code);
  return false;
}
inline bool FailWithErrno(int err) {
  SetLastErrorFromErrno(err);
  return false;
}

}  // namespace plat
