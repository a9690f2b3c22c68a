// gwpipe: sends one command to a gateway's control pipe and prints the reply.
//
//   gwpipe [-t SECONDS] PIPE_NAME COMMAND...
//
// The words of COMMAND are joined by blanks ("start sync", "status", ...).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kivlib/kivPipes.h"
#include "kivlib/kivUtils.h"

namespace {
int Usage() {
  std::fprintf(stderr, "usage: gwpipe [-t SECONDS] PIPE_NAME COMMAND...\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  long timeout_s = 60;
  if (arg + 1 < argc && std::string(argv[arg]) == "-t") {
    char* end = nullptr;
    timeout_s = std::strtol(argv[arg + 1], &end, 10);
    if (!end || *end || timeout_s <= 0 || timeout_s > 3600) return Usage();
    arg += 2;
  }
  if (argc - arg < 2) return Usage();
  const std::string pipe_name = argv[arg++];
  TPipeRecord request;
  request.Kind = kPipeKindRequest;
  for (; arg < argc; ++arg) {
    if (!request.Text.empty()) request.Text += ' ';
    request.Text += argv[arg];
  }
  TPipeRecord reply;
  if (!PipeCall(PipePath("", pipe_name), request, static_cast<uint32_t>(timeout_s * 1000), reply)) {
    std::fprintf(stderr, "gwpipe: %s\n", LastErrorText().c_str());
    return 1;
  }
  std::printf("%s\n", reply.Text.c_str());
  return 0;
}
