// Service side of the service manager: the dispatcher a service process runs
// on its main thread, the handler registration and status reports.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/internal/service_control_channel.h"
#include "platform/internal/service_database.h"
#include "platform/last_error.h"
#include "platform/service_manager.h"
#include "platform/unique_fd.h"
#include "vcl/Mutex.h"

namespace plat {

// A token whose address is all that counts: SetServiceStatus compares it with the address of the
// one in Dispatcher and reads no field.
struct ServiceStatusHandle {
  int unused = 0;
};

namespace {

using namespace scm;

constexpr int kPeerTimeoutMs = 5000;

// The one service this process runs.
struct Dispatcher {
  // Guards what the dispatcher's thread, the service thread and callers of SetServiceStatus share.
  // It is released before each handler call.
  vcl::Mutex mu;
  bool active GUARDED_BY(mu) = false;
  std::string name GUARDED_BY(mu);
  std::string folder GUARDED_BY(mu);
  uint64_t start_time GUARDED_BY(mu) = 0;
  // Null until the service registers one, and again once the run has finished.
  LPHANDLER_FUNCTION handler GUARDED_BY(mu) = nullptr;
  SERVICE_STATUS status GUARDED_BY(mu);
  bool main_returned GUARDED_BY(mu) = false;
  bool terminate_pending GUARDED_BY(mu) = false;  // SIGTERM seen before a handler was there
  int wake_fd = -1;  // set by the dispatcher's thread before the service thread starts
  ServiceStatusHandle handle;
};

// The single instance, reached through here because the registration and status calls are given no
// pointer to it.
Dispatcher& State() {
  static Dispatcher d;
  return d;
}



// Makes the poll in ServeControls return. An eventfd adds up its writes, so several wakes before
// one read count as one.
void Wake(Dispatcher& d) {
  uint64_t one = 1;
  ssize_t ignored = write(d.wake_fd, &one, sizeof one);
  (void)ignored;
}

// Records the status with pid and start time, which together tell this process from a later one
// that got the same pid. The caller holds mu, so records are written in the order the status
// changed.
bool WriteStatusLocked(Dispatcher& d) REQUIRES(d.mu) {
  StatusRecord record;
  record.status = d.status;
  record.pid = getpid();
  record.start_time = d.start_time;
  return WriteStatus(d.folder, record);
}

bool Accepts(uint32_t accepted, uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP: return accepted & SERVICE_ACCEPT_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: return accepted & SERVICE_ACCEPT_PAUSE_CONTINUE;
    case SERVICE_CONTROL_SHUTDOWN: return accepted & SERVICE_ACCEPT_SHUTDOWN;
    case SERVICE_CONTROL_INTERROGATE: return true;
    // Codes 128 to 255 are the service's own and need no accept bit: 128 passes, 127 does not.
    default: return control >= 128 && control <= 255;
  }
}

// Runs on the dispatcher's thread, so a slow handler holds up later controls and signals. The
// checks go from no handler, to stopped, to pending, to the accept bits, and the first that fails
// sets the error. Even a refusal made here carries the current status back.
ControlReply HandleControl(Dispatcher& d, uint32_t control) {
  ControlReply reply;
  vcl::MutexLock lock(d.mu);
  LPHANDLER_FUNCTION handler = d.handler;
  const uint32_t state = d.status.dwCurrentState;
  if (!handler)
    reply.error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  else if (state == SERVICE_STOPPED)
    reply.error = ERROR_SERVICE_NOT_ACTIVE;
  else if ((state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) &&
           control != SERVICE_CONTROL_INTERROGATE)
    reply.error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  else if (!Accepts(d.status.dwControlsAccepted, control))
    reply.error = ERROR_INVALID_SERVICE_CONTROL;
  if (reply.error == 0) {
    lock.Unlock();  // the handler reports its status through SetServiceStatus
    handler(control);
    lock.Lock();
  }
  // Read under the lock taken again, so the reply shows what the handler has just reported.
  reply.status = d.status;
  return reply;
}

void ServeConnection(Dispatcher& d, int listen_fd) {
  UniqueFd fd(accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd.valid()) return;
  ControlRequest request;
  // Connections are served one at a time on the thread that also watches for signals; the timeout
  // keeps a silent peer from holding it up for good.
  SetSocketTimeouts(fd.get(), kPeerTimeoutMs);
  if (ReceiveExactly(fd.get(), &request, sizeof request) && request.magic == kControlMagic) {
    ControlReply reply;
    // A refused peer learns that it was refused, and nothing else.
    if (PeerAllowed(fd.get()))
      reply = HandleControl(d, request.control);
    else
      reply.error = ERROR_ACCESS_DENIED;
    SendExactly(fd.get(), &reply, sizeof reply);
  }
}

// SIGTERM asks the service to end: SHUTDOWN when it takes that, else STOP.
// It waits for the handler when none is registered yet.
void DeliverTerminate(Dispatcher& d) {
  vcl::MutexLock lock(d.mu);
  if (!d.terminate_pending || !d.handler) return;
  // Cleared before the call, so a pending request is handed over once; a service already stopped
  // drops it.
  d.terminate_pending = false;
  if (d.status.dwCurrentState == SERVICE_STOPPED) return;
  uint32_t control = (d.status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN)
                         ? SERVICE_CONTROL_SHUTDOWN
                         : SERVICE_CONTROL_STOP;
  LPHANDLER_FUNCTION handler = d.handler;
  lock.Unlock();
  handler(control);
}

void ServeControls(Dispatcher& d, int listen_fd, int signal_fd) {
  for (;;) {
    pollfd fds[3] = {{d.wake_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at first, so a wake seen together with a request ends the loop before the request is
    // served. The wake may also come from a handler registration, hence the test of the flag.
    if (fds[0].revents) {
      uint64_t count;
      ssize_t ignored = read(d.wake_fd, &count, sizeof count);
      (void)ignored;
      vcl::MutexLock lock(d.mu);
      if (d.main_returned) return;
    }
    if (fds[1].revents) {
      signalfd_siginfo info;
      // The descriptor is non-blocking, so the loop ends once it is drained; several signals
      // collapse into one flag.
      while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        vcl::MutexLock lock(d.mu);
        d.terminate_pending = true;
      }
    }
    // Tried on each round, not just after a signal: the wake from RegisterServiceCtrlHandler is
    // what lets an earlier SIGTERM through.
    DeliverTerminate(d);
    if (fds[2].revents) ServeConnection(d, listen_fd);
  }
}

// Reports STOPPED for a service that never did, and removes a service marked
// for deletion.
void FinishService(Dispatcher& d, const std::string& root) {
  std::string folder;
  {
    vcl::MutexLock lock(d.mu);
    if (d.status.dwCurrentState != SERVICE_STOPPED) {
      d.status.dwCurrentState = SERVICE_STOPPED;
      d.status.dwControlsAccepted = 0;
      d.status.dwCheckPoint = 0;
      d.status.dwWaitHint = 0;
      WriteStatusLocked(d);
    }
    // From here on registration and status calls fail, so a late report cannot overwrite the
    // stopped record.
    d.active = false;
    d.handler = nullptr;
    folder = d.folder;
  }
  RemoveIfDeletedAndStopped(root, folder);
}

}  // namespace

// Claims the start token, sets up the signal, wake and control descriptors, then runs the
// service's main on its own thread and serves controls on the calling one until that main returns.
// Only the first table entry is used. True comes back after the whole run; false means the main
// was not called.
bool StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table) {
  if (!table || !table[0].lpServiceName || !table[0].lpServiceProc)
    return FailWith(ERROR_INVALID_PARAMETER);
  const char* name_env = std::getenv(kServiceNameVariable);
  const char* token_env = std::getenv(kStartTokenVariable);
  if (!name_env || !token_env || !IsValidServiceName(name_env))
    return FailWith(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  const std::string name = name_env;
  const std::string root = ServiceDatabaseRoot();
  if (root.empty()) return FailWith(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  const std::string folder = ServiceFolder(root, name);
  Dispatcher& d = State();
  {
    vcl::MutexLock lock(d.mu);
    if (d.active) return FailWith(ERROR_SERVICE_ALREADY_RUNNING);
  }
  if (!ClaimToken(folder, token_env)) return FailWith(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);

  // SIGTERM stays blocked in this thread and in the service thread it
  // starts; it is read from the signal descriptor instead.
  sigset_t term, old_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // Blocking has to come before the thread starts, because a new thread inherits its creator's
  // mask, and an unblocked SIGTERM would be delivered the normal way instead of waiting for the
  // descriptor.
  pthread_sigmask(SIG_BLOCK, &term, &old_mask);
  // The descriptors of this run, closed when it ends.
  UniqueFd signal_fd(signalfd(-1, &term, SFD_CLOEXEC | SFD_NONBLOCK));
  UniqueFd wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  UniqueFd listen_fd = ListenControlSocket(folder);
  if (!signal_fd.valid() || !wake_fd.valid() || !listen_fd.valid()) {
    // Saved so that restoring the mask cannot change the error reported.
    int err = errno;
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = err;
    return FailWithErrno(errno);
  }

  {
    vcl::MutexLock lock(d.mu);
    d.active = true;
    d.name = name;
    d.folder = folder;
    d.start_time = ProcessStartTime(getpid());
    d.handler = nullptr;
    // Starts with no accepted controls: while the start is pending HandleControl lets only
    // INTERROGATE through, and that only once a handler is registered.
    d.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    d.main_returned = false;
    d.terminate_pending = false;
    d.wake_fd = wake_fd.get();
    WriteStatusLocked(d);  // tells StartService the dispatcher is there
  }

  LPSERVICE_MAIN_FUNCTION service_main = table[0].lpServiceProc;
  std::thread service_thread([&d, service_main, name] {
    std::string arg0 = name;
    char* argv[] = {arg0.data(), nullptr};
    service_main(1, argv);
    vcl::MutexLock lock(d.mu);
    // Set before the wake and under the same lock, so ServeControls finds it true after reading
    // the event.
    d.main_returned = true;
    Wake(d);
  });
  ServeControls(d, listen_fd.get(), signal_fd.get());
  // The thread must end before wake_fd closes on return, since its last act is to write to it.
  service_thread.join();

  RemoveControlSocket(folder);
  FinishService(d, root);
  // Restored last, so a SIGTERM that arrives during the cleanup stays pending until the caller's
  // mask is back.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  SetLastError(ERROR_SUCCESS);
  return true;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const std::string& name,
                                                 LPHANDLER_FUNCTION handler) {
  Dispatcher& d = State();
  vcl::MutexLock lock(d.mu);
  // A handler is taken only during a run and under that run's name; registering again replaces the
  // earlier one.
  if (!d.active || !SameServiceName(name, d.name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  if (!handler) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  d.handler = handler;
  Wake(d);  // a SIGTERM held back for the handler can go now
  SetLastError(ERROR_SUCCESS);
  return &d.handle;
}

bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status) {
  Dispatcher& d = State();
  if (handle != &d.handle) return FailWith(ERROR_INVALID_HANDLE);
  if (!status) return FailWith(ERROR_INVALID_PARAMETER);
  // The states run from 1 (STOPPED) to 7 (PAUSED), so 0 and 8 are refused.
  if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
    return FailWith(ERROR_INVALID_DATA);
  vcl::MutexLock lock(d.mu);
  if (!d.active) return FailWith(ERROR_INVALID_HANDLE);
  // The service type passed in is overridden, and a stopped service accepts nothing, whatever the
  // caller set. This copy changes even when writing the record fails, and HandleControl answers
  // from it.
  d.status = *status;
  d.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  if (d.status.dwCurrentState == SERVICE_STOPPED) d.status.dwControlsAccepted = 0;
  if (!WriteStatusLocked(d)) return FailWithErrno(errno);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace plat
