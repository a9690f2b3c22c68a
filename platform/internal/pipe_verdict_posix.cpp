/*
 * Carries a 32-bit code over a connected socket as four bytes, lowest first, sent in one call and
 * put together again by the receiver, which turns any code but success into the thread's last
 * error.
 */
#include "platform/internal/pipe_verdict.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "platform/last_error.h"

namespace plat::pipe {

namespace {

constexpr size_t kVerdictSize = 4;

}  // namespace

bool SendVerdict(int fd, uint32_t code) {
  const uint8_t bytes[kVerdictSize] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                                       static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE; MSG_DONTWAIT
    // keeps a full socket buffer from stalling the server.
    n = send(fd, bytes, sizeof(bytes), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof(bytes));
}

bool ReceiveVerdict(int fd, int timeout_ms) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      // Worked out afresh each round, so that signals interrupting poll do not lengthen the total
      // wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    const int rc = poll(&entry, 1, wait_ms);
    if (rc > 0) break;
    if (rc == 0) return FailWith(ERROR_PIPE_BUSY);
    if (errno != EINTR) return FailWithErrno(errno);
  }
  // One byte more than a verdict, so that a longer message shows as wrong.
  uint8_t bytes[kVerdictSize + 1];
  ssize_t n;
  do {
    n = recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // A closed peer (0 bytes) and a failed recv (-1) end here too.
  if (n != static_cast<ssize_t>(kVerdictSize)) return FailWith(ERROR_BROKEN_PIPE);
  const uint32_t code = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                        uint32_t{bytes[3]} << 24;
  return code == ERROR_SUCCESS ? true : FailWith(code);
}

}  // namespace plat::pipe
