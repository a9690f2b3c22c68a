/*
 * Runs pipe servers and clients against each other through socket files in a temporary folder. A
 * test creates the server first, then lets a BoundedThread accept while the test thread opens the
 * pipe, because an open finishes only once the server has taken the client. Results pass back
 * through captured variables, which are read after a join or are atomic. Other tests cover names,
 * leftover files, time-outs, cancelling and clients of another user.
 */
#include "platform/named_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"
#include "testing/Process.h"
#include "testing/TempDir.h"

namespace plat {
namespace {

using testing_gw::BoundedThread;
constexpr uint32_t kRecordSize = 8108;


// The sockets this process holds, and how many of them a started program
// would inherit (those not close-on-exec).
struct Sockets {
  int held = 0;
  int inherited = 0;
};
Sockets CountSockets() {
  Sockets count;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // The error code form skips a descriptor that was closed since the folder was listed, where
    // the other form would throw.
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // A socket's link reads "socket:[number]", so the prefix is enough to tell it from files and
    // pipes.
    if (error || target.rfind("socket:", 0) != 0) continue;
    ++count.held;
    if (!(fcntl(std::stoi(entry.path().filename().string()), F_GETFD) & FD_CLOEXEC)) ++count.inherited;
  }
  return count;
}

// Serves one request on its own thread: the reply is "reply to " + request.
void ServeOne(PipeServer& server) {
  // Blocks until a client comes, so this has to run beside the client's call. A failed ASSERT here
  // leaves this function only, not the test that started the thread.
  std::unique_ptr<PipeConnection> connection = server.Accept();
  ASSERT_TRUE(connection);
  std::vector<char> record(kRecordSize);
  uint32_t received = 0;
  ASSERT_TRUE(connection->Read(record.data(), kRecordSize, &received));
  const std::string reply = "reply to " + std::string(record.data(), received);
  uint32_t written = 0;
  ASSERT_TRUE(connection->Write(reply.data(), reply.size(), &written));
  EXPECT_EQ(written, reply.size());
}

// Folds success and failure into one string, so that one comparison checks both: the reply itself,
// or "failed " and the error number. Replies must fit in the 256 bytes of the buffer.
std::string Call(const std::string& pipe_path, const std::string& request) {
  char reply[256];
  uint32_t received = 0;
  if (!CallNamedPipe(pipe_path, request.data(), request.size(), reply, sizeof(reply), &received, 5000)) {
    return "failed " + std::to_string(GetLastError());
  }
  return std::string(reply, received);
}

// The order of the members matters. The folder comes first, the root path is built from it, and
// the environment points there before a test body creates a server. Destruction runs backwards, so
// connections and server are gone before the variables are restored and the folder is removed.
class NamedPipeTest : public ::testing::Test {
 protected:
  testing_gw::TempDir dir_;
  // Neither "run" nor "pipes" exists at the start; creating a server has to make them.
  const std::string root_ = dir_.path() + "/run/pipes";
  testing_gw::ScopedEnv root_env_{"GW_PIPE_ROOT", root_};
  // A group that doesn't exist, so that no client is admitted through the group unless a test
  // names another one.
  testing_gw::ScopedEnv group_env_{"GW_PIPE_ADMIN_GROUP", "gw-test-no-such-group"};
  const std::string pipe_ = "\\\\.\\pipe\\GwControl";
  const std::string socket_ = root_ + "/gwcontrol";

  // A server with one client taken: its end connection_, the other client_.
  void ConnectOneClient() {
    server_ = PipeServer::Create(pipe_);
    // A failed ASSERT returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(server_);
    BoundedThread accept([&] { connection_ = server_->Accept(); });
    client_ = OpenNamedPipe(pipe_, 5000);
    ASSERT_TRUE(client_);
    // The other thread writes connection_, so it may be read only after the join.
    accept.Join();
    ASSERT_TRUE(connection_);
  }
  std::unique_ptr<PipeServer> server_;
  std::unique_ptr<PipeConnection> connection_;
  std::unique_ptr<PipeConnection> client_;
};

// Uses lstat so that a symbolic link would show as a link and not as its target. A missing file
// gives 0, which fails the type and permission checks below.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(NamedPipeTest, OneRequestGetsOneReply) {
  std::unique_ptr<PipeServer> server = PipeServer::Create(pipe_);
  ASSERT_TRUE(server) << GetLastError();
  EXPECT_EQ(server->socket_path(), socket_);
  // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
  // sticky, so a stray one of those fails too.
  EXPECT_EQ(ModeOf(root_) & 07777, 0755u);
  EXPECT_TRUE(S_ISSOCK(ModeOf(socket_)));
  EXPECT_EQ(ModeOf(socket_) & 07777, 0660u);

  BoundedThread serve([&] { ServeOne(*server); });
  // Pipe names are case-insensitive, "pipe" included.
  EXPECT_EQ(Call("\\\\.\\PIPE\\gwcontrol", "status"), "reply to status");
}

TEST_F(NamedPipeTest, RecordsOfEverySizeArriveWhole) {
  ASSERT_NO_FATAL_FAILURE(ConnectOneClient());
  // The listening socket and both ends, none of them left to a started program.
  EXPECT_GE(CountSockets().held, 3);
  EXPECT_EQ(CountSockets().inherited, 0);

  const std::vector<uint32_t> sizes = {1, 12, 300, kRecordSize, 4};
  for (uint32_t size : sizes) {
    // The fill letter follows from the size, so mixed-up records show: 1 gives 'b', 300 gives 300
    // % 26 = 14 and so 'o', 8108 gives 22 and so 'w'.
    const std::string record(size, static_cast<char>('a' + size % 26));
    // All seven records, 17429 bytes together, are written before the first read on this same
    // thread. They have to queue in the socket with their boundaries kept, or a write would block
    // the test for good.
    ASSERT_TRUE(client_->Write(record.data(), size, nullptr));
  }
  // 9000 bytes against a buffer of 8108: the read below keeps 8108 and drops the other 892.
  const std::string too_long(9000, 'x');
  ASSERT_TRUE(client_->Write(too_long.data(), too_long.size(), nullptr));
  ASSERT_TRUE(client_->Write("next", 4, nullptr));

  std::vector<char> buffer(kRecordSize);
  uint32_t received = 0;
  for (uint32_t size : sizes) {
    ASSERT_TRUE(connection_->Read(buffer.data(), kRecordSize, &received));
    EXPECT_EQ(std::string(buffer.data(), received), std::string(size, static_cast<char>('a' + size % 26)));
  }
  // Longer than the buffer: cut, reported, and the rest does not leak into
  // the next read.
  EXPECT_FALSE(connection_->Read(buffer.data(), kRecordSize, &received));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(received, kRecordSize);
  ASSERT_TRUE(connection_->Read(buffer.data(), kRecordSize, &received));
  EXPECT_EQ(std::string(buffer.data(), received), "next");

  // An empty record is refused because a socket read of zero bytes also means that the peer has
  // closed; the reader could not tell the two apart.
  EXPECT_FALSE(client_->Write("", 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  client_.reset();
  // A closed peer gives different codes by direction: a read ends with ERROR_BROKEN_PIPE, a write
  // with ERROR_NO_DATA.
  EXPECT_FALSE(connection_->Read(buffer.data(), kRecordSize, &received));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_FALSE(connection_->Write("late", 4, nullptr));  // no SIGPIPE
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
}

TEST_F(NamedPipeTest, ASecondServerOnTheSameNameIsRefused) {
  std::unique_ptr<PipeServer> first = PipeServer::Create(pipe_);
  ASSERT_TRUE(first);
  // Differs from the first name in case only, so it leads to the same socket file.
  EXPECT_FALSE(PipeServer::Create("\\\\.\\pipe\\GWCONTROL"));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  // The refused attempt must not have disturbed the first server's socket.
  EXPECT_TRUE(WaitNamedPipe(pipe_, 100));

  // Once the first has closed, the name is free even before it is freed,
  // and freeing it later leaves the successor's socket alone.
  first->Close();
  std::unique_ptr<PipeServer> second = PipeServer::Create(pipe_);
  ASSERT_TRUE(second) << GetLastError();
  first.reset();
  BoundedThread serve([&] { ServeOne(*second); });
  EXPECT_EQ(Call(pipe_, "ping"), "reply to ping");
}

TEST_F(NamedPipeTest, AStaleSocketIsReplacedButNoOtherFile) {
  // No server has run yet to create the folder, and bind needs it to exist.
  ASSERT_EQ(system(("mkdir -p '" + root_ + "'").c_str()), 0);
  {
    // A socket file left by a server that died: bound, nobody listening.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Closing the descriptor doesn't remove the file that bind made, which is just the leftover
    // wanted here.
    close(fd);
  }
  {
    // The inner block ends this server before the plain file is written, since a socket file still
    // at that path could not be opened for writing.
    std::unique_ptr<PipeServer> server = PipeServer::Create(pipe_);
    ASSERT_TRUE(server) << GetLastError();
    BoundedThread serve([&] { ServeOne(*server); });
    EXPECT_EQ(Call(pipe_, "after stale"), "reply to after stale");
  }

  testing_gw::WriteFile(socket_, "not a socket");
  EXPECT_FALSE(PipeServer::Create(pipe_));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(testing_gw::ReadFile(socket_), "not a socket");
}

TEST_F(NamedPipeTest, ASilentClientDoesNotKeepTheServerFromStopping) {
  std::unique_ptr<PipeServer> server = PipeServer::Create(pipe_);
  ASSERT_TRUE(server);
  // Atomic, because the test thread polls it while the server thread is still running.
  std::atomic<uint32_t> read_error{0};
  std::atomic<uint32_t> accept_error{0};
  BoundedThread serve([&] {
    std::unique_ptr<PipeConnection> connection = server->Accept();
    ASSERT_TRUE(connection);
    // Without a limit the read would wait as long as the client stays connected and silent, and
    // the server thread would not get back to Accept.
    connection->SetReceiveTimeout(20);
    char record[64];
    uint32_t received = 0;
    EXPECT_FALSE(connection->Read(record, sizeof(record), &received));
    read_error = GetLastError();
    connection.reset();
    EXPECT_FALSE(server->Accept());  // released by Close() below
    accept_error = GetLastError();
  });
  // Held open until the test ends, so the server's read stops by its time-out; a closed client
  // would give ERROR_BROKEN_PIPE instead.
  std::unique_ptr<PipeConnection> silent = OpenNamedPipe(pipe_, 5000);
  ASSERT_TRUE(silent);
  EXPECT_TRUE(
      testing_gw::Eventually([&] { return read_error != 0; }, "the server's read gives up"));
  EXPECT_EQ(read_error, ERROR_TIMEOUT);

  // The second Accept may already be waiting or may start only after this; either way it has to
  // fail with ERROR_INVALID_HANDLE.
  server->Close();
  serve.Join();
  EXPECT_EQ(accept_error, ERROR_INVALID_HANDLE);
  EXPECT_FALSE(WaitNamedPipe(pipe_, 100));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedPipeTest, CancelFromAnotherThreadEndsAWaitingReadAndEveryLaterCall) {
  ASSERT_NO_FATAL_FAILURE(ConnectOneClient());
  // With no time-out, nothing but the cancel can end the read.
  connection_->SetReceiveTimeout(kPipeWaitForever);

  std::atomic<uint32_t> read_error{0};
  BoundedThread reader([&] {
    char record[64];
    uint32_t received = 0;
    EXPECT_FALSE(connection_->Read(record, sizeof(record), &received));
    read_error = GetLastError();
  });
  // Most likely the reader waits by now; a Read that starts after the cancel
  // must fail the same way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  connection_->Cancel();
  reader.Join();  // a wait that the cancel did not end fails here
  EXPECT_EQ(read_error, ERROR_BROKEN_PIPE);
  EXPECT_FALSE(connection_->Write("late", 4, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  // Cancelling again is allowed and changes nothing.
  connection_->Cancel();

  char reply[16];
  uint32_t received = 0;
  // The client sees the end although connection_ still exists: the cancel ends the connection
  // itself, not just the local calls.
  EXPECT_FALSE(client_->Read(reply, sizeof(reply), &received));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

TEST_F(NamedPipeTest, NoServerMeansFileNotFound) {
  EXPECT_EQ(Call(pipe_, "anyone?"), "failed " + std::to_string(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(WaitNamedPipe(pipe_, 100));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedPipeTest, AnOpenWaitsUntilTheServerTakesTheClient) {
  std::unique_ptr<PipeServer> server = PipeServer::Create(pipe_);
  ASSERT_TRUE(server);
  // Nobody calls Accept yet: the server is there but busy.
  EXPECT_TRUE(WaitNamedPipe(pipe_, 100));
  // WaitNamedPipe only says that a server exists. The open needs an Accept, so here it runs out of
  // time and reports busy, not missing.
  EXPECT_FALSE(OpenNamedPipe(pipe_, 50));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  // The client given up on is passed over; the next one is served.
  BoundedThread serve([&] { ServeOne(*server); });
  EXPECT_EQ(Call(pipe_, "patient"), "reply to patient");
}

TEST_F(NamedPipeTest, BadNamesAreRefused) {
  // The name becomes a file name, so separators and dot names that could lead out of the folder
  // are refused. The string with the zero byte needs its length of 12 (9 for the prefix, then a,
  // the zero and b); without it the literal would end early as the valid name "a". The 200 letters
  // exceed the 108 bytes that Linux allows for a socket path.
  const std::vector<std::string> bad = {
      "",
      "\\\\.\\pipe\\",
      "\\\\.\\pipe\\.",
      "\\\\.\\pipe\\..",
      "\\\\.\\pipe\\a..b",
      "\\\\.\\pipe\\a/b",
      "\\\\.\\pipe\\a\\b",
      std::string("\\\\.\\pipe\\a\0b", 12),
      "\\\\.\\pipe\\" + std::string(200, 'n'),
      "\\\\host\\pipe\\x",
      "\\\\.\\mailslot\\x",
      "\\.\\pipe\\x",
      "x",
  };
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(PipeServer::Create(name));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(OpenNamedPipe(name, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  // A good name for contrast: single dots, hyphens and digits pass, and only the case changes.
  EXPECT_EQ(PipeSocketPath("\\\\.\\Pipe\\Gw.Ctl-1"), root_ + "/gw.ctl-1");
}

// Peers of another user: admitted through the admin group, else refused so
// that the client sees ERROR_ACCESS_DENIED. Needs root to run a client
// under another uid.
struct PeerCase {
  const char* name;
  const char* admin_group;
  bool admitted;
};
// Lets failure messages show the case's name instead of its raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class PipePeerTest : public NamedPipeTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PipePeerTest, OnlyAdminPeersGetAnAnswer) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to connect as another user";
  }
  // Overrides the fixture's group for this test and has to be set before the server is created.
  testing_gw::ScopedEnv group_env("GW_PIPE_ADMIN_GROUP", GetParam().admin_group);
  // The other user must be able to walk the whole path to the socket. "run" gets the same mode
  // further down, since it exists only after Create.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  std::unique_ptr<PipeServer> server = PipeServer::Create(pipe_);
  ASSERT_TRUE(server);
  ASSERT_EQ(chmod((dir_.path() + "/run").c_str(), 0755), 0);
  // The file mode would stop the stranger before the peer check can.
  if (!GetParam().admitted) {
    // The admitted case keeps the mode that Create set, so there the file itself must let the
    // group in too.
    ASSERT_EQ(chmod(socket_.c_str(), 0666), 0);
  }

  std::atomic<bool> served{false};
  BoundedThread serve([&] {
    std::unique_ptr<PipeConnection> connection = server->Accept();
    // For the stranger, Accept may end without a connection, so null is no failure here and served
    // stays false.
    if (!connection) return;
    char record[16];
    uint32_t received = 0;
    if (connection->Read(record, sizeof(record), &received)) served = connection->Write("ok", 2, nullptr);
  });

  // The client runs as nobody:nogroup, without supplementary groups.
  const testing_gw::ProcessResult client = testing_gw::RunProcess(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
       std::string(GW_BIN_DIR) + "/pipe_call", pipe_, "hello"},
      10000);
  if (GetParam().admitted) {
    EXPECT_EQ(client.exit_code, 0) << client.err;
    EXPECT_EQ(client.out, "ok\n");
  } else {
    EXPECT_EQ(client.exit_code, 1) << client.err;
    EXPECT_EQ(client.out, "error " + std::to_string(ERROR_ACCESS_DENIED) + "\n");
  }

  // Ends an Accept that is still waiting after a refused client; without it the join would not
  // finish.
  server->Close();
  serve.Join();
  EXPECT_EQ(served, GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(Groups, PipePeerTest,
                         ::testing::Values(PeerCase{"AdminGroupMember", "nogroup", true},
                                           PeerCase{"Stranger", "gw-test-no-such-group", false}),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace plat
