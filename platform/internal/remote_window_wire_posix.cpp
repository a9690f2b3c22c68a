/*
 * Converts remote window requests and replies to and from fixed-size little-endian messages, and
 * supplies what both ends need around them: the socket path for a window id, a check of the peer's
 * user, and a table of this process's own windows. The table is shared by all threads and used
 * under its mutex.
 */
#include "platform/internal/remote_window_wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <unordered_map>

#include "platform/internal/shm_segment.h"
#include "vcl/Mutex.h"

namespace plat::remote {

namespace {

void Put(uint8_t* at, uint64_t value, size_t bytes) {
  // Lowest byte first, whatever the machine's byte order: 0x400 in four bytes is 00 04 00 00.
  for (size_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get(const uint8_t* at, size_t bytes) {
  uint64_t value = 0;
  // Widened before the shift, since shifting an int by 32 or more is undefined.
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t{at[i]} << (8 * i);
  return value;
}

struct LocalWindows {
  vcl::Mutex mu;
  std::unordered_map<uint32_t, HWND> by_id GUARDED_BY(mu);
};

// Never freed: servers may be destroyed during static destruction.
LocalWindows& Locals() {
  static LocalWindows* windows = new LocalWindows;
  return *windows;
}

}  // namespace

// Little-endian: message (4), reserved (4), wParam (8), lParam (8).
void EncodeRequest(const Request& request, uint8_t (&bytes)[kRequestSize]) {
  Put(bytes, request.message, 4);
  Put(bytes + 4, 0, 4);
  Put(bytes + 8, request.wParam, 8);
  Put(bytes + 16, static_cast<uint64_t>(request.lParam), 8);
}

bool DecodeRequest(const uint8_t* bytes, size_t size, Request* request) {
  if (size != kRequestSize) return false;
  request->message = static_cast<uint32_t>(Get(bytes, 4));
  request->wParam = static_cast<WPARAM>(Get(bytes + 8, 8));
  request->lParam = static_cast<LPARAM>(Get(bytes + 16, 8));
  return true;
}

// Little-endian: error (4), reserved (4), result (8).
void EncodeReply(const Reply& reply, uint8_t (&bytes)[kReplySize]) {
  Put(bytes, reply.error, 4);
  Put(bytes + 4, 0, 4);
  Put(bytes + 8, static_cast<uint64_t>(reply.result), 8);
}

bool DecodeReply(const uint8_t* bytes, size_t size, Reply* reply) {
  if (size != kReplySize) return false;
  reply->error = static_cast<uint32_t>(Get(bytes, 4));
  reply->result = static_cast<LRESULT>(Get(bytes + 8, 8));
  return true;
}

std::string WindowSocketPath(uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof(name), "gw-window.%08x", id);
  const std::string path = shm::SegmentRoot() + "/" + name;
  // Strictly less, to leave room for the terminating zero. Id 0x1a2b gives the name
  // gw-window.00001a2b.
  return path.size() < sizeof(sockaddr_un::sun_path) ? path : "";
}

bool PeerIsUsOrRoot(int fd) {
  ucred cred;
  socklen_t len = sizeof(cred);
  // The kernel supplies these credentials, so they do not depend on anything the peer sends.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

void RegisterLocalWindow(uint32_t id, HWND hwnd) {
  vcl::MutexLock lock(Locals().mu);
  Locals().by_id[id] = hwnd;
}

void UnregisterLocalWindow(uint32_t id) {
  vcl::MutexLock lock(Locals().mu);
  Locals().by_id.erase(id);
}

HWND LocalWindow(uint32_t id) {
  vcl::MutexLock lock(Locals().mu);
  auto it = Locals().by_id.find(id);
  // The lock is released on return, so the window may be unregistered while the caller still holds
  // the handle.
  return it == Locals().by_id.end() ? nullptr : it->second;
}

}  // namespace plat::remote
