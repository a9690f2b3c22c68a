// pipe_call PIPE_PATH MESSAGE: one CallNamedPipe exchange, for tests that
// need a client running as another user. Prints the reply and exits 0, or
// prints "error N" with the last error and exits 1.
#include <cstdio>
#include <string>

#include "platform/last_error.h"
#include "platform/named_pipe.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string message = argv[2];
  char reply[256];
  uint32_t received = 0;
  if (!plat::CallNamedPipe(argv[1], message.data(), static_cast<uint32_t>(message.size()), reply,
                           sizeof(reply), &received, 5000)) {
    std::printf("error %u\n", plat::GetLastError());
    return 1;
  }
  std::printf("%.*s\n", static_cast<int>(received), reply);
  return 0;
}
