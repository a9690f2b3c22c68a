// The control socket between the service manager and a service's dispatcher;
// used only by the two of them.
//
// A Unix stream socket "control" in the service's folder (mode 0600). Each
// connection carries one ControlRequest and one ControlReply, both of fixed
// size. The dispatcher handles controls from peers running as root or as its
// own user; any other peer gets ERROR_ACCESS_DENIED as its reply's error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/service_manager.h"
#include "platform/unique_fd.h"

namespace plat::scm {

inline constexpr uint32_t kControlMagic = 0x47574331;  // "GWC1"

struct ControlRequest {
  uint32_t magic = kControlMagic;
  uint32_t control = 0;
};

struct ControlReply {
  uint32_t magic = kControlMagic;
  uint32_t error = 0;  // Win32 error; 0 when the control was handled
  SERVICE_STATUS status;
};

// The control socket's path in `folder`, for messages.
std::string ControlSocketPath(const std::string& folder);

// Listening socket (non-blocking, close-on-exec) at the folder's control
// path, replacing any stale one; nothing held, with errno set, on failure.
UniqueFd ListenControlSocket(const std::string& folder);
void RemoveControlSocket(const std::string& folder);

// Connected socket with send and receive time-outs of `timeout_ms`; nothing
// held, with errno set, on failure (ENOENT / ECONNREFUSED: nobody listens).
UniqueFd ConnectControlSocket(const std::string& folder, int timeout_ms);

// Sets send and receive time-outs on a connected socket.
void SetSocketTimeouts(int fd, int timeout_ms);

// True when the connected peer runs as root or as this process's user.
bool PeerAllowed(int fd);

// Whole buffers over a blocking socket with time-outs; false on error,
// time-out (errno EAGAIN) or end of stream (errno ECONNRESET).
bool SendExactly(int fd, const void* data, size_t size);
bool ReceiveExactly(int fd, void* data, size_t size);

}  // namespace plat::scm
