/*
 * Builds a Unix socket address whose path keeps its terminating NUL.
 */
#include "platform/internal/unix_address.h"

#include <sys/socket.h>

#include <cstring>

namespace plat {

bool FillUnixAddress(const std::string& socket_path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // On Linux sun_path holds 108 bytes, so 107 characters fit and 108 fail.
  if (socket_path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, socket_path.c_str(), socket_path.size() + 1);
  return true;
}

}  // namespace plat
