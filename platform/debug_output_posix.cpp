/*
 * Looks the variable up on each call, builds the complete line in memory and hands it to write in
 * one piece, going round again only for what the system did not take.
 */
#include "platform/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

void OutputDebugString(std::string_view text) noexcept {
  const char* wanted = std::getenv(kDebugOutputVariable);
  if (wanted == nullptr || std::strcmp(wanted, "1") != 0) return;
  try {
    const std::string line = "[debug " + std::to_string(getpid()) + "] " + std::string(text) + "\n";
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
      // Interrupted before any byte was taken: done is unchanged, so the same rest is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nobody to tell
      done += static_cast<size_t>(n);
    }
  } catch (...) {
    // A trace line is never worth a failure.
  }
}

}  // namespace plat
