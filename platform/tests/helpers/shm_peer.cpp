// shm_peer: the other process of the shared-memory, mutex and remote window
// tests. Each mode prints one line once it is set up, then holds what it
// made until it is killed (or, for "send", exits):
//   shm_peer block NAME SIZE  makes the block, fills it with 'x': "ready"
//   shm_peer mutex NAME       owns the mutex: "locked"
//   shm_peer window [hang]    a window that answers message 1025 with twice
//                             its lParam and destroys itself on 1026:
//                             "id HEX"; with "hang" its thread never runs
//                             its loop
//   shm_peer send HEX         sends 1025 with lParam 21 to that window:
//                             "ok RESULT" or "error CODE"
// A step that fails prints "error CODE" with the last error and exits 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/last_error.h"
#include "platform/message_window.h"
#include "platform/named_mutex.h"
#include "platform/remote_window.h"
#include "platform/shared_memory.h"

namespace {

int Fail() {
  std::printf("error %u\n", plat::GetLastError());
  return 1;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void HoldUntilKilled() {
  for (;;) pause();
}

int Block(const std::string& name, size_t size) {
  std::unique_ptr<plat::SharedMemory> block = plat::SharedMemory::Create(name, size);
  if (!block) return Fail();
  std::memset(block->data(), 'x', block->size());
  Say("ready");
  HoldUntilKilled();
}

int Mutex(const std::string& name) {
  std::unique_ptr<plat::NamedMutex> mutex = plat::NamedMutex::Create(name);
  if (!mutex || mutex->Wait(plat::kMutexWaitForever) != plat::WAIT_OBJECT_0) return Fail();
  Say("locked");
  HoldUntilKilled();
}

int Window(bool hang) {
  plat::HWND hwnd = plat::CreateMessageWindow(
      [](plat::HWND self, uint32_t message, plat::WPARAM, plat::LPARAM lParam) -> plat::LRESULT {
        if (message == 1026) plat::DestroyWindow(self);
        return message == 1025 ? lParam * 2 : 0;
      });
  std::unique_ptr<plat::RemoteWindowServer> server = plat::RemoteWindowServer::Create(hwnd);
  if (!server) return Fail();
  char line[32];
  std::snprintf(line, sizeof(line), "id %08x", server->id());
  Say(line);
  if (hang) HoldUntilKilled();
  plat::MSG msg;
  while (plat::GetMessage(msg)) plat::DispatchMessage(msg);
  return 0;
}

int Send(const std::string& id) {
  plat::LRESULT result = 0;
  const auto window = static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 16));
  if (!plat::SendRemoteMessage(window, 1025, 0, 21, 5000, &result)) return Fail();
  Say("ok " + std::to_string(result));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "block" && argc == 4) return Block(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (mode == "mutex" && argc == 3) return Mutex(argv[2]);
  if (mode == "window" && argc <= 3) return Window(argc == 3 && std::string(argv[2]) == "hang");
  if (mode == "send" && argc == 3) return Send(argv[2]);
  std::fprintf(stderr, "usage: shm_peer block NAME SIZE | mutex NAME | window [hang] | send HEX\n");
  return 2;
}
