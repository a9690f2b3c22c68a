// The server's verdict on a new pipe client; used only by the named pipe
// code.
//
// Before anything else the server sends every connection it accepts one
// message of 4 bytes, a little-endian Win32 code: ERROR_SUCCESS when the
// peer is admitted, ERROR_ACCESS_DENIED when it is refused (the server then
// closes). The client reads it before it sends, so a refused client learns
// why at open time, and an admitted one sees only the server's own messages
// afterwards.
#pragma once

#include <cstdint>

namespace plat::pipe {

// Sends the verdict without waiting; false when the client has gone.
bool SendVerdict(int fd, uint32_t code);

// Waits up to `timeout_ms` (-1: no limit) for the verdict. False with the
// last error set: the server's code when it refused, ERROR_PIPE_BUSY when no
// verdict came in time (the server is busy with another client),
// ERROR_BROKEN_PIPE when the server went away or sent something else.
bool ReceiveVerdict(int fd, int timeout_ms);

}  // namespace plat::pipe
