// Loads a bridge library and runs loading steps on it, printing each result
// on one line separated by blanks, so a test can watch the loading from a
// program that sits in a folder of its own.
//
// usage: sabridge_load_probe BRIDGE STEP...
//   load       sa_init_dll(-1, NULL)
//   load=DIR   sa_init_dll(-1, DIR)
//   free       sa_init_dll(0, NULL)
//   which      opens a connection, prints what sa_getlasterror writes (the
//              stand-in client answers with its own path), closes it
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/library.h"
#include "sabridge/sabridge.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sabridge_load_probe BRIDGE STEP...\n");
    return 2;
  }
  plat::UniqueModule bridge(plat::LoadLibrary(argv[1]));
  if (!bridge.valid()) {
    std::fprintf(stderr, "%s\n", plat::LibraryErrorMessage().c_str());
    return 2;
  }
  decltype(&sa_init_dll) init_dll = nullptr;
  decltype(&sa_connect) connect = nullptr;
  decltype(&sa_getlasterror) last_error = nullptr;
  if (!plat::GetProcAddressAs(bridge.get(), "sa_init_dll", &init_dll) ||
      !plat::GetProcAddressAs(bridge.get(), "sa_connect", &connect) ||
      !plat::GetProcAddressAs(bridge.get(), "sa_getlasterror", &last_error)) {
    return 2;
  }

  std::string out;
  for (int i = 2; i < argc; ++i) {
    std::string step = argv[i];
    std::string result;
    if (step == "load") {
      result = std::to_string(init_dll(-1, nullptr));
    } else if (step.rfind("load=", 0) == 0) {
      result = std::to_string(init_dll(-1, step.c_str() + 5));
    } else if (step == "free") {
      result = std::to_string(init_dll(0, nullptr));
    } else if (step == "which") {
      sa_connection* c = nullptr;
      int rc = connect(1, &c, "cn", "", nullptr, 0, nullptr);
      char text[512] = {};
      last_error(c, text, sizeof text);
      connect(0, &c, nullptr, nullptr, nullptr, 0, nullptr);
      result = rc == 0 ? std::string(text) : std::to_string(rc);
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
    out += (out.empty() ? "" : " ") + result;
  }
  std::printf("%s\n", out.c_str());
  return 0;
}
