// What travels between a remote window's sender and its server; used only
// by the remote window code (platform/remote_window.h).
//
// One connection carries one exchange. The sender writes one request
// message; the server answers with one reply message when the window has
// handled it, or at once when it cannot be handed to the window (a refused
// peer gets ERROR_ACCESS_DENIED, a gone window ERROR_INVALID_WINDOW_HANDLE).
// A server that closes without a reply has lost its window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/message_window.h"

namespace plat::remote {

struct Request {
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct Reply {
  uint32_t error = 0;  // ERROR_SUCCESS when handled
  LRESULT result = 0;
};

inline constexpr size_t kRequestSize = 24;
inline constexpr size_t kReplySize = 16;

void EncodeRequest(const Request& request, uint8_t (&bytes)[kRequestSize]);
// False unless `size` is exactly kRequestSize.
bool DecodeRequest(const uint8_t* bytes, size_t size, Request* request);
void EncodeReply(const Reply& reply, uint8_t (&bytes)[kReplySize]);
// False unless `size` is exactly kReplySize.
bool DecodeReply(const uint8_t* bytes, size_t size, Reply* reply);

// The socket of window `id`, or "" when it does not fit a socket address.
std::string WindowSocketPath(uint32_t id);

// Whether the peer of the connected Unix socket `fd` is root or our own
// effective user.
bool PeerIsUsOrRoot(int fd);

// The windows of this process that have a server: id to handle.
void RegisterLocalWindow(uint32_t id, HWND hwnd);
void UnregisterLocalWindow(uint32_t id);
// nullptr when `id` is not one of ours.
HWND LocalWindow(uint32_t id);

}  // namespace plat::remote
