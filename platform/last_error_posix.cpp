/*
 * Keeps one Win32 error number per thread and translates errno values into such numbers and the
 * numbers into text. FailWith and FailWithErrno both end in SetLastError, the second by way of
 * Win32ErrorFromErrno. Reading the number does not clear it, so it stays until the same thread
 * sets another. The text lookup takes its code as an argument and never looks at the stored
 * number.
 */
#include "platform/last_error.h"

#include <cerrno>
#include <map>

namespace plat {

namespace {
// Starts at 0 in each new thread, which reads as ERROR_SUCCESS; a failure on one thread is
// invisible to the others.
thread_local uint32_t t_last_error = 0;

const std::map<uint32_t, const char*>& MessageTable() {
  // Built at the first lookup, with concurrent first callers waiting until it is complete, and
  // only read afterwards, so it needs no lock. Keys must be unique: of two entries with one code,
  // the map would keep the first and drop the other silently.
  static const std::map<uint32_t, const char*> table = {
      {ERROR_SUCCESS, "The operation completed successfully."},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {ERROR_ACCESS_DENIED, "Access is denied."},
      {ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
      {ERROR_INVALID_DATA, "The data is invalid."},
      {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
      {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
      {ERROR_HANDLE_EOF, "Reached the end of the file."},
      {ERROR_FILE_EXISTS, "The file exists."},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
      {ERROR_BROKEN_PIPE, "The pipe has been ended."},
      {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
      {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
      {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
      {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
      {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
      {ERROR_PIPE_BUSY, "All pipe instances are busy."},
      {ERROR_NO_DATA, "The pipe is being closed."},
      {ERROR_MORE_DATA, "More data is available."},
      {ERROR_NO_MORE_ITEMS, "No more data is available."},
      {ERROR_DIRECTORY, "The directory name is invalid."},
      {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
      {ERROR_BADDB, "The configuration registry database is corrupt."},
      {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {WAIT_TIMEOUT_ERROR, "The wait operation timed out."},
      {ERROR_PIPE_CONNECTED, "There is a process on other end of the pipe."},
      {ERROR_INVALID_SERVICE_CONTROL, "The requested control is not valid for this service."},
      {ERROR_SERVICE_REQUEST_TIMEOUT, "The service did not respond to the start or control request in a timely fashion."},
      {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
      {ERROR_INVALID_SERVICE_ACCOUNT, "The account name is invalid or does not exist, or the password is invalid for the account name specified."},
      {ERROR_SERVICE_DISABLED, "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
      {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
      {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
      {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
      {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "The service process could not connect to the service controller."},
      {ERROR_DATABASE_DOES_NOT_EXIST, "The database specified does not exist."},
      {ERROR_SERVICE_SPECIFIC_ERROR, "The service has returned a service-specific error code."},
      {ERROR_PROCESS_ABORTED, "The process terminated unexpectedly."},
      {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
      {ERROR_SERVICE_EXISTS, "The specified service already exists."},
      {ERROR_DUPLICATE_SERVICE_NAME,
       "The name is already in use as either a service name or a service display name."},
      {ERROR_SERVICE_NEVER_STARTED, "No attempts to start the service have been made since the last boot."},
      {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
      {ERROR_INVALID_THREAD_ID, "The thread identifier is invalid."},
      {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
      {ERROR_INCORRECT_SIZE, "Incorrect size argument."},
  };
  return table;
}
}  // namespace

uint32_t GetLastError() { return t_last_error; }

void SetLastError(uint32_t code) { t_last_error = code; }

std::string SystemErrorMessage(uint32_t code) {
  // Code 5 gives "Access is denied."; a code without an entry, such as 9999, gives the empty
  // string and adds nothing to the table.
  auto it = MessageTable().find(code);
  return it == MessageTable().end() ? std::string() : std::string(it->second);
}

// Several errno values share one number, so the errno cannot be recovered from the result: EACCES,
// EPERM and EROFS all become 5. Neither errno nor the stored last error is touched.
uint32_t Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    // CreateHeld in the shared memory code relies on this: it passes ENOTDIR when the folder is
    // missing, so that its caller sees 3 and not the 2 that ENOENT would give.
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Gives 183, not ERROR_FILE_EXISTS (80), so callers testing for an existing file after an
    // errno failure must compare with 183.
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ETIMEDOUT:
    // Linux gives EWOULDBLOCK the same value, so a non-blocking call that finds nothing ready also
    // reports 1460, and a separate case for it would not compile there.
    case EAGAIN: return ERROR_TIMEOUT;
    // A full disk reports 29 here. CreateHeld turns ENOSPC into ENOMEM when it cannot reserve a
    // segment, so that failure reports 8 instead.
    case ENOSPC:
    case EIO: return ERROR_WRITE_FAULT;
    // ELOOP lands here as 31, which is why OpenHeld passes EACCES in its place to report a
    // symbolic link as 5.
    default: return ERROR_GEN_FAILURE;
  }
}

// An err of 0 stores ERROR_SUCCESS, so errno must be passed on before another call can change it.
void SetLastErrorFromErrno(int err) { SetLastError(Win32ErrorFromErrno(err)); }

}  // namespace plat
