// Window messages from other processes.
//
// A window of this process becomes reachable from other processes through
// a RemoteWindowServer, which gives it a 32-bit id (never 0): the value that
// a block shared with another process carries where Win32 would store a
// window handle. Another process sends a message to that id with
// SendRemoteMessage and waits until the window's procedure has handled it,
// on the window's owner thread and through its loop, as a message sent from
// another thread (platform/message_window.h); the procedure's result comes
// back to the sender.
//
// The id names a Unix socket "gw-window.XXXXXXXX" (the id in 8 lower-case
// hex digits) of mode 0600 in the folder of platform/shared_memory.h
// (GW_SHM_ROOT). Each side checks the other's uid: a server handles
// messages only from root or its own user, and a sender talks only to a
// server run by root or by its own user. Messages to a window of the
// sender's own process go to the window directly.
//
// Failing calls set the thread's last error (platform/last_error.h) and
// return false or nullptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/message_window.h"
#include "platform/unique_fd.h"

namespace plat {

// Makes one window reachable under an id, for as long as it lives.
class RemoteWindowServer {
 public:
  // Starts listening for messages to `hwnd` (a window of any thread of
  // this process) under a new id, drawn at random among those free.
  // nullptr with ERROR_INVALID_WINDOW_HANDLE when `hwnd` is not a window;
  // ERROR_PATH_NOT_FOUND when the folder is missing; ERROR_INVALID_NAME
  // when its path is too long for a socket; ERROR_ACCESS_DENIED
  // when no socket may be made there; other system errors as
  // Win32ErrorFromErrno maps them.
  static std::unique_ptr<RemoteWindowServer> Create(HWND hwnd);

  // Stops listening and removes the socket; any thread may destroy it, the
  // window's owner thread too, also from inside the window's procedure.
  // Messages already handed to the window still get their answer.
  ~RemoteWindowServer();
  RemoteWindowServer(const RemoteWindowServer&) = delete;
  RemoteWindowServer& operator=(const RemoteWindowServer&) = delete;

  uint32_t id() const { return id_; }

 private:
  RemoteWindowServer(HWND hwnd, uint32_t id, std::string socket_path, UniqueFd listen_fd,
                     UniqueFd wake_read_fd, UniqueFd wake_write_fd);
  void Serve();
  void ServeClient(UniqueFd connection);

  const HWND hwnd_;
  const uint32_t id_;
  const std::string socket_path_;
  const UniqueFd listen_fd_;
  const UniqueFd wake_read_fd_;  // readable once the server is being destroyed
  const UniqueFd wake_write_fd_;
  std::thread thread_;
};

// Sends `message` to the window `window_id` and waits at most `timeout_ms`
// on the message clock (kSendWaitForever: as long as the window lives) for
// its procedure to handle it; *result (optional) gets what it returned.
// False with the last error:
//   ERROR_INVALID_WINDOW_HANDLE  no such window: the id was never given or
//                                its server is gone, the window has been
//                                destroyed, or its thread's loop has ended
//                                (also when that happens during the wait);
//   ERROR_TIMEOUT                the window exists but did not handle the
//                                message in time (it may still do so later);
//   ERROR_ACCESS_DENIED          the server runs as another user (not root),
//                                or refused the caller;
//   ERROR_GEN_FAILURE            the procedure threw;
//   ERROR_INVALID_DATA           the server's answer was not a reply;
//   other system errors as Win32ErrorFromErrno maps them.
bool SendRemoteMessage(uint32_t window_id, uint32_t message, WPARAM wParam, LPARAM lParam,
                       uint32_t timeout_ms, LRESULT* result);

}  // namespace plat
