// hwnd_server FILEMAP MAXSIZE COUNT [hang]: the receiving side of the
// THWNDConnect tests, in a process of its own. Activates a server on the
// block FILEMAP, prints "ready" (or "inactive" when it cannot), then prints
// "recv LEN TEXT" for each text received (TEXT up to its first NUL) and ends
// after COUNT texts. With "hang" its thread never runs its loop, so nothing
// is received.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/message_window.h"
#include "sadata/HWNDConnect.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: hwnd_server FILEMAP MAXSIZE COUNT [hang]\n");
    return 2;
  }
  const long count = std::strtol(argv[3], nullptr, 10);
  long received = 0;
  THWNDConnect server;
  server.SetServer(true);
  server.SetFileMap(argv[1]);
  server.SetMaxSize(static_cast<int32_t>(std::strtol(argv[2], nullptr, 10)));
  server.OnServerRecv = [&](THWNDConnect*, const void* data, int32_t length) {
    const char* text = static_cast<const char*>(data);
    std::printf("recv %d %.*s\n", length, static_cast<int>(strnlen(text, static_cast<size_t>(length))), text);
    std::fflush(stdout);
    if (++received >= count) plat::PostQuitMessage(0);
  };
  server.SetActive(true);
  std::printf("%s\n", server.Active() ? "ready" : "inactive");
  std::fflush(stdout);
  if (!server.Active()) return 1;
  if (argc == 5 && std::string(argv[4]) == "hang") {
    for (;;) pause();
  }
  plat::MSG msg;
  while (plat::GetMessage(msg)) plat::DispatchMessage(msg);
  return 0;
}
