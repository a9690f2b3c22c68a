// The address of a Unix socket at a path; used by the layer's socket code.
#pragma once

#include <sys/un.h>

#include <string>

namespace plat {

// Fills `address` for `socket_path`; false when the path does not fit.
bool FillUnixAddress(const std::string& socket_path, sockaddr_un* address);

}  // namespace plat
