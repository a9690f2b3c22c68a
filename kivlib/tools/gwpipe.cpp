// gwpipe: sends one command to a gateway's control pipe and prints the reply.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kivlib/kivPipes.h"
#include "kivlib/kivUtils.h"
#include "platform/named_pipe.h"

namespace {

// Exit codes.
enum : int { kReplied = 0, kNoExchange = 1, kUsageError = 2, kBadReply = 3 };

constexpr const char* kUsage =
    "usage: gwpipe [-t SECONDS] PIPE_NAME COMMAND...\n"
    "       gwpipe -h | --help\n"
    "Sends COMMAND (its words joined by blanks, at most 8096 bytes) to the\n"
    "control pipe \\\\.\\pipe\\PIPE_NAME and prints the reply.\n"
    "  -t SECONDS  how long to wait for the gateway (1 to 3600, default 60)\n"
    "Exit codes: 0 the reply was printed; 1 no exchange (no such pipe,\n"
    "access denied, time-out); 2 usage error or command too long;\n"
    "3 the reply was not a well-formed record.\n";

// Returns the exit code, so that a caller can report and leave main in one statement. The text
// goes to stderr here, whereas -h prints it to stdout and counts as success.
int Usage(const std::string& problem = "") {
  if (!problem.empty()) std::fprintf(stderr, "gwpipe: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kUsageError;
}

// "\\.\pipe\NAME (socket /run/.../name)": what an operator looks for.
std::string Describe(const std::string& pipe_path, const std::string& socket_path) {
  return pipe_path + " (socket " + socket_path + ")";
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  long timeout_s = 60;
  // Options end at the first word without a leading dash, or after "--", which lets a pipe name
  // begin with a dash.
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    const std::string option = argv[arg];
    if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      return kReplied;
    }
    if (option == "--") {
      ++arg;
      break;
    }
    if (option != "-t" || arg + 1 >= argc) return Usage("unknown option " + option);
    char* end = nullptr;
    timeout_s = std::strtol(argv[++arg], &end, 10);
    // Trailing characters, as in "10s", are refused through *end, and an empty value through its
    // result 0. The upper limit keeps the milliseconds passed on at 3,600,000 or less, well within
    // 32 bits.
    if (!end || *end || timeout_s <= 0 || timeout_s > 3600)
      return Usage(std::string("bad time-out ") + argv[arg]);
  }
  // A pipe name and at least one word of the command must be left.
  if (argc - arg < 2) return Usage();
  const std::string pipe_path = PipePath("", argv[arg++]);
  const std::string socket_path = plat::PipeSocketPath(pipe_path);
  // An empty socket path is how an invalid name shows, so it is caught before anything is sent.
  if (socket_path.empty()) return Usage("not a valid pipe name: " + pipe_path);

  TPipeRecord request;
  request.Kind = kPipeKindRequest;
  for (; arg < argc; ++arg) {
    if (!request.Text.empty()) request.Text += ' ';
    request.Text += argv[arg];
  }
  // Checked before the call, so an oversized command is refused rather than cut.
  if (request.Text.size() > kPipeTextSize) {
    return Usage("the command is " + std::to_string(request.Text.size()) + " bytes, more than a record holds (" +
                 std::to_string(kPipeTextSize) + ")");
  }

  TPipeRecord reply;
  std::string fault;
  // A failed call has two outcomes, told apart by the fault text: when filled, a reply came but
  // was malformed (3); when empty, there was no exchange (1) and the reason is in the last error.
  if (!PipeCall(pipe_path, request, static_cast<uint32_t>(timeout_s * 1000), reply, &fault)) {
    if (!fault.empty()) {
      std::fprintf(stderr, "gwpipe: %s: malformed reply: %s\n", Describe(pipe_path, socket_path).c_str(),
                   fault.c_str());
      return kBadReply;
    }
    std::fprintf(stderr, "gwpipe: %s: %s\n", Describe(pipe_path, socket_path).c_str(), LastErrorText().c_str());
    return kNoExchange;
  }
  std::printf("%s\n", reply.Text.c_str());
  return kReplied;
}
