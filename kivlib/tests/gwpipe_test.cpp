// gwpipe, run as an operator runs it, against a control pipe served here.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kivlib/kivPipes.h"
#include "platform/named_pipe.h"
#include "testing/BoundedThread.h"
#include "testing/Process.h"
#include "testing/TempDir.h"
#include "testing/ToolUsage.h"

namespace {

using testing_gw::ProcessResult;

const std::string kTool = std::string(GW_BIN_DIR) + "/gwpipe";

// Points the pipe root at a temporary folder, for this process and the tool it starts, so that
// both find the same socket. `dir_` is declared before `root_` because the latter takes its path
// when constructed.
class GwpipeTest : public ::testing::Test {
 protected:
  // The prefix goes in front of the tool's path, so a wrapper such as setpriv can start the tool
  // under another user.
  ProcessResult Run(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
    prefix.push_back(kTool);
    prefix.insert(prefix.end(), args.begin(), args.end());
    return testing_gw::RunProcess(prefix, 20000);
  }

  std::string Path() const { return PipePath("", "gwtool"); }
  std::string Socket() const { return dir_.path() + "/gwtool"; }

  testing_gw::TempDir dir_;
  testing_gw::ScopedEnv root_{"GW_PIPE_ROOT", dir_.path()};
  testing_gw::ScopedEnv group_{"GW_PIPE_ADMIN_GROUP", "gw-test-no-such-group"};
};

// No server runs here, so these errors must be found before the tool connects. The last two cases
// reach the same 8097 bytes in two ways: one long argument, and 4048 + 4048 with the joining blank
// between them.
TEST_F(GwpipeTest, HelpAndUsageErrors) {
  testing_gw::ExpectHelp(kTool);
  struct Case {
    std::vector<std::string> args;
    const char* problem;  // first line on stderr, "" when only the usage
  } cases[] = {
      {{}, ""},
      {{"gwtool"}, ""},
      {{"-x", "gwtool", "status"}, "gwpipe: unknown option -x\n"},
      {{"-t", "0", "gwtool", "status"}, "gwpipe: bad time-out 0\n"},
      {{"-t"}, "gwpipe: unknown option -t\n"},
      {{"a/b", "status"}, "gwpipe: not a valid pipe name: \\\\.\\pipe\\a/b\n"},
      {{"gwtool", std::string(8097, 'c')},
       "gwpipe: the command is 8097 bytes, more than a record holds (8096)\n"},
      {{"gwtool", std::string(4048, 'c'), std::string(4048, 'c')},
       "gwpipe: the command is 8097 bytes, more than a record holds (8096)\n"},
  };
  for (const Case& c : cases) {
    // The first case has no arguments, so args[0] must not be touched for it.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    testing_gw::ExpectUsageError(kTool, Run(c.args), c.problem);
  }
}

TEST_F(GwpipeTest, PrintsTheReplyAndSendsCommandsUpToARecord) {
  TPipeServer server("", true, "gwtool");
  // Atomic because the handler runs on the server's thread while the test reads the value.
  std::atomic<size_t> longest{0};
  server.SetOnRequest([&](const std::string& request, std::string& reply) {
    longest = std::max(longest.load(), request.size());
    // Long requests are answered by their length, since an echo in brackets would be 8096 + 2
    // bytes and no longer fit in a record's text.
    reply = request.size() > 100 ? "long " + std::to_string(request.size()) : "<" + request + ">";
  });
  // The mixed-case name must reach the server made as "gwtool", and the two words after it must
  // arrive as one command, joined by a blank.
  ProcessResult r = Run({"-t", "5", "--", "GwTool", "start", "sync"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "<start sync>\n");
  r = Run({"gwtool", std::string(8096, 'c')});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "long 8096\n");
  r = Run({"gwtool", std::string(8097, 'c')});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(longest, 8096u);  // the refused one never reached the server
}

// With no server the tool exits with 1; the 2 in the message is the system's error code, not the
// exit code.
TEST_F(GwpipeTest, FailuresNameThePipeAndItsSocket) {
  const ProcessResult r = Run({"gwtool", "status"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "gwpipe: \\\\.\\pipe\\gwtool (socket " + Socket() +
                       "): The system cannot find the file specified. (2)\n");
}

TEST_F(GwpipeTest, AStrangerIsToldAccessIsDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  // Other users must be able to pass through the folder, or the tool would fail on the path and
  // never get to the server.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  TPipeServer server("", true, "gwtool");
  server.SetOnRequest([](const std::string&, std::string& reply) { reply = "served"; });
  // Let the stranger past the socket's file mode, to the peer check.
  ASSERT_EQ(chmod(Socket().c_str(), 0666), 0);
  const ProcessResult r =
      Run({"gwtool", "status"}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "gwpipe: \\\\.\\pipe\\gwtool (socket " + Socket() + "): Access is denied. (5)\n");
}

// Least significant byte first: 8108 (0x1FAC) becomes AC 1F 00 00.
std::string Le32(uint32_t v) {
  std::string b;
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// The head's numbers are given apart from the text so that a case can misstate them. A true record
// has Size = 12 + Len, as in 14, 1, 2, "ok".
std::string Record(uint32_t size, uint32_t kind, uint32_t len, const std::string& text) {
  return Le32(size) + Le32(kind) + Le32(len) + text;
}

TEST_F(GwpipeTest, AMalformedReplyExitsWithThree) {
  struct Case {
    const char* what;
    std::string reply;
    const char* fault;
  } cases[] = {
      {"short record", std::string("\x05\0\0\0\x01", 5), "reply of 5 bytes is shorter than a record head (12 bytes)"},
      {"Size disagrees", Record(40, 1, 2, "ok"), "reply states Size 40 but 14 bytes came"},
      {"Len disagrees", Record(14, 1, 9, "ok"), "reply states Len 9 but 2 text bytes came"},
      {"Len over a record", Record(12, 1, 8097, ""),
       "reply states Len 8097, more than a record's text (8096 bytes)"},
      {"longer than a record", Record(9012, 1, 9000, std::string(9000, 'r')),
       "reply is longer than a record (8108 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A plain pipe server stands in for TPipeServer, as the test must choose each byte of the
    // reply. It is declared before the thread that uses it, so it is destroyed after the thread
    // object.
    std::unique_ptr<plat::PipeServer> server = plat::PipeServer::Create(Path());
    ASSERT_TRUE(server);
    testing_gw::BoundedThread serve([&] {
      std::unique_ptr<plat::PipeConnection> connection = server->Accept();
      ASSERT_TRUE(connection);
      char request[kPipeRecordSize];
      uint32_t received = 0;
      // A failed ASSERT returns from this lambda only, so the thread still ends and can be joined.
      ASSERT_TRUE(connection->Read(request, sizeof(request), &received));
      ASSERT_TRUE(connection->Write(c.reply.data(), static_cast<uint32_t>(c.reply.size()), nullptr));
    });
    const ProcessResult r = Run({"gwtool", "status"});
    // The thread uses `server` and `c` by reference, so it has to end before this pass of the loop
    // does.
    serve.Join();
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "gwpipe: \\\\.\\pipe\\gwtool (socket " + Socket() + "): malformed reply: " + c.fault + "\n");
  }
}

}  // namespace
