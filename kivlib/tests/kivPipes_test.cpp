/*
 * Runs TPipeServer under a temporary pipe root and checks its replies, its stopping and the
 * hand-over of requests to an engine's thread. Exchange sends chosen bytes to see the exact reply,
 * PipeCall goes through the normal record encoding, and RawClient opens the socket itself for
 * input the normal client does not send. A record is three 32-bit numbers and a text: a 12-byte
 * head and up to 8096 bytes of text, 8108 in all. The server works on its own thread, so the tests
 * wait for its effects or put a limit on how long a stop may take.
 */
#include "kivlib/kivPipes.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "kivlib/kivBaseCommandProc.h"
#include "platform/last_error.h"
#include "platform/message_window.h"
#include "platform/named_pipe.h"
#include "testing/Eventually.h"
#include "testing/TempDir.h"
#include "vcl/Exception.h"

namespace {

using Bytes = std::string;

// Builds the number by shifts, so the bytes do not depend on the machine's byte order: 300 gives
// 2C 01 00 00.
Bytes Le32(uint32_t v) {
  Bytes b;
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// Nothing is derived from the text, so a case can state a Size or Len that does not match it.
Bytes Record(uint32_t size, uint32_t kind, uint32_t len, const Bytes& text) {
  return Le32(size) + Le32(kind) + Le32(len) + text;
}

// A client of its own making, as a hostile peer would be: the test keeps the
// socket's number to send what PipeConnection never sends. The server's
// verdict, the first message on every connection, is read already.
std::unique_ptr<plat::PipeConnection> RawClient(const std::string& pipe_path, int* socket_number) {
  // This socket type keeps message boundaries, so one send arrives as one record. The UniqueFd
  // closes the socket on the early returns below.
  plat::UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = plat::PipeSocketPath(pipe_path);
  // A path as long as the field is refused too, since the copy below needs one more byte for the
  // closing NUL.
  if (!socket.valid() || socket_path.size() >= sizeof(address.sun_path)) return nullptr;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return nullptr;
  *socket_number = socket.get();
  // The connection now owns the socket; the number handed to the caller is good only as long as
  // the returned object lives.
  auto client = std::make_unique<plat::PipeConnection>(std::move(socket), 2000);
  char verdict[4];
  uint32_t received = 0;
  // Left unread, these four bytes would be taken for the reply by the test's first Read.
  if (!client->Read(verdict, sizeof(verdict), &received) || received != sizeof(verdict)) return nullptr;
  return client;
}

class PipeServerTest : public ::testing::Test {
 protected:
  // `dir_` is declared first and so exists by the time its path is put into the environment.
  PipeServerTest() : root_("GW_PIPE_ROOT", dir_.path()) {}

  std::string Path() const { return PipePath("", "gwtest"); }

  // Sends raw bytes and returns the raw reply ("" when none came).
  Bytes Exchange(const Bytes& request) {
    std::unique_ptr<plat::PipeConnection> c = plat::OpenNamedPipe(Path(), 2000);
    if (!c) return "no connection";
    c->Write(request.data(), static_cast<uint32_t>(request.size()), nullptr);
    // Has 100 bytes more than a record, so a reply that is too long would show as such and not be
    // cut to a fitting size here.
    char buf[kPipeRecordSize + 100];
    uint32_t n = 0;
    c->Read(buf, sizeof(buf), &n);
    // `n` stays 0 unless a reply was read, which then gives the empty string.
    return Bytes(buf, n);
  }

  testing_gw::TempDir dir_;
  testing_gw::ScopedEnv root_;
};

TEST_F(PipeServerTest, RepliesAreByteExact) {
  TPipeServer server("", true, "gwtest");
  // The brackets show exactly which part of the request reached the handler.
  server.SetOnRequest([](const std::string& request, std::string& reply) {
    reply = request == "big" ? std::string(9000, 'r') : "[" + request + "]";
  });
  // The handler's 9000 bytes are cut to the 8096 that fit, and the head must state the sizes after
  // the cut.
  const Bytes big_reply = Record(8108, 1, 8096, std::string(8096, 'r'));
  const Bytes full_text(8096, 'f');
  // The echo of 8096 bytes would be 8098 with its brackets. Cut to 8096, it keeps the opening
  // bracket and 8095 of the letters.
  const Bytes full_reply = Record(8108, 1, 8096, "[" + std::string(8095, 'f'));
  // The server reads requests leniently: the text ends at Len, at the first NUL or at what came,
  // whichever is shortest. A Len of 500 with 4 bytes sent gives "[stat]", and 0xFFFFFFF0, which is
  // -16 when signed, gives "[]". Kind 257 is 0x101, with a low byte of 1. A kind that is not
  // served, or a record without a full head, gets "Not implemented", 15 bytes and so a Size of 27.
  struct Case {
    const char* what;
    Bytes request;
    Bytes reply;
  } cases[] = {
      {"request", Record(18, 1, 6, "status"), Record(20, 1, 8, "[status]")},
      {"kind 257 counts as 1", Record(18, 257, 6, "status"), Record(20, 1, 8, "[status]")},
      {"text ends at NUL", Record(18, 1, 6, Bytes("ab\0cd", 5) + "e"), Record(16, 1, 4, "[ab]")},
      {"Len shorter than text", Record(18, 1, 2, "status"), Record(16, 1, 4, "[st]")},
      {"Len beyond what came", Record(99, 1, 500, "stat"), Record(18, 1, 6, "[stat]")},
      {"negative Len", Record(18, 1, 0xFFFFFFF0u, "status"), Record(14, 1, 2, "[]")},
      {"shorter than the head", Bytes("\x05\0\0\0\x01", 5), Record(27, 1, 15, "Not implemented")},
      {"control with other text", Record(17, 0, 5, "hello"), Record(27, 1, 15, "Not implemented")},
      {"unknown kind", Record(18, 2, 6, "status"), Record(27, 1, 15, "Not implemented")},
      {"over-long reply is cut", Record(15, 1, 3, "big"), big_reply},
      {"exactly one record", Record(8108, 1, 8096, full_text), full_reply},
      {"more than a record is read as one", Record(9012, 1, 9000, full_text + Bytes(904, 'x')), full_reply},
      {"head claims more than a record", Record(0xFFFFFFFFu, 1, 0x7FFFFFFFu, "status"), Record(20, 1, 8, "[status]")},
  };
  // Each case uses a new connection to the same server, so a malformed request must also leave it
  // able to serve the next.
  for (const Case& c : cases) EXPECT_EQ(Exchange(c.request), c.reply) << c.what;
}

TEST_F(PipeServerTest, WithoutHandlerRequestsAreNotImplemented) {
  TPipeServer server("", true, "gwtest");
  EXPECT_EQ(Exchange(Record(18, 1, 6, "status")), Record(27, 1, 15, "Not implemented"));
}

TEST_F(PipeServerTest, SelfStopExchangeEndsTheThread) {
  TPipeServer server("", true, "gwtest");
  // The closing NUL is part of the text and counts in Len, as it does in the 3 bytes of the "OK"
  // reply.
  const Bytes text = "shutdown pipe " + Path() + '\0';
  const uint32_t len = static_cast<uint32_t>(text.size());
  EXPECT_EQ(Exchange(Record(len + 12, 0, len, text)), Record(15, 0, 3, Bytes("OK\0", 3)));
  // The reply can arrive before the thread has ended, so the state is polled and not checked once.
  EXPECT_TRUE(testing_gw::Eventually([&] { return server.Stopped(); }, "the server stops"));
}

TEST_F(PipeServerTest, SecondServerOnTheSameNameIsRefused) {
  TPipeServer first("", true, "gwtest");
  try {
    // Differs from the first name only in case, which must count as the same pipe.
    TPipeServer second("", true, "GWTEST");
    FAIL() << "second server created";
  } catch (const vcl::Exception& e) {
    EXPECT_STREQ(e.what(), "Requested PIPE exists already.");
  }
  // The first one still serves.
  EXPECT_EQ(Exchange(Record(13, 0, 1, "x")), Record(27, 1, 15, "Not implemented"));
}

TEST_F(PipeServerTest, StopFreesTheNameEvenWithASilentClientConnected) {
  auto server = std::make_unique<TPipeServer>("", true, "gwtest");
  server->ReceiveTimeoutMs = 60000;  // the silent client must not hold up the stop
  std::unique_ptr<plat::PipeConnection> silent = plat::OpenNamedPipe(Path(), 2000);
  ASSERT_NE(silent, nullptr);
  const auto started = std::chrono::steady_clock::now();
  server->StopPipe();
  EXPECT_TRUE(server->Stopped());
  // Far below the 60000 ms receive time-out, so the stop must have broken off the wait for the
  // client.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  server.reset();
  TPipeServer again("", true, "gwtest");
  EXPECT_EQ(Exchange(Record(13, 0, 1, "x")), Record(27, 1, 15, "Not implemented"));
}

TEST_F(PipeServerTest, SilentClientDoesNotBlockTheNextOne) {
  // Made with false, the server does not run yet. The time-out and the handler are set first, and
  // CreatePipe and Start then follow in that order.
  TPipeServer server("", false, "gwtest");
  server.ReceiveTimeoutMs = 100;
  server.SetOnRequest([](const std::string&, std::string& reply) { reply = "pong"; });
  server.CreatePipe();
  server.Start();
  std::unique_ptr<plat::PipeConnection> silent = plat::OpenNamedPipe(Path(), 2000);
  ASSERT_NE(silent, nullptr);
  TPipeRecord request{kPipeKindRequest, "ping"}, reply;
  // The call gets 5000 ms, well over the 100 ms after which the server gives up on the silent
  // client ahead of it.
  ASSERT_TRUE(PipeCall(Path(), request, 5000, reply));
  EXPECT_EQ(reply.Text, "pong");
}

TEST_F(PipeServerTest, HostilePeersHoldUpNeitherTheServerNorItsStop) {
  auto server = std::make_unique<TPipeServer>("", true, "gwtest");
  server->ReceiveTimeoutMs = 60000;  // only StopPipe may cut a peer short
  server->SetOnRequest([](const std::string&, std::string& reply) { reply = std::string(9000, 'r'); });
  TPipeRecord request{kPipeKindRequest, "status"}, reply;

  // A zero-length message reads as a client that went away: no reply.
  int empty_socket = -1;
  std::unique_ptr<plat::PipeConnection> empty = RawClient(Path(), &empty_socket);
  ASSERT_NE(empty, nullptr);
  // On this kind of socket an empty send is a message of its own, with length 0.
  ASSERT_EQ(::send(empty_socket, "", 0, MSG_NOSIGNAL), 0);
  char buffer[16];
  uint32_t received = 0;
  EXPECT_FALSE(empty->Read(buffer, sizeof(buffer), &received));
  // Checked right after the failed read, before another call can change the last error.
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_BROKEN_PIPE);

  // A peer that asks for a full-size reply and never reads it.
  std::unique_ptr<plat::PipeConnection> deaf = plat::OpenNamedPipe(Path(), 2000);
  ASSERT_NE(deaf, nullptr);
  const Bytes ask = request.Encode();
  ASSERT_TRUE(deaf->Write(ask.data(), static_cast<uint32_t>(ask.size()), nullptr));
  // This call can only be answered once the server is done with the client that left its reply
  // unread, so success shows that it does not wait for that reply to be taken.
  ASSERT_TRUE(PipeCall(Path(), request, 5000, reply));
  EXPECT_EQ(reply.Text.size(), kPipeTextSize);

  // A silent peer holds the server; the stop still ends it at once.
  std::unique_ptr<plat::PipeConnection> silent = plat::OpenNamedPipe(Path(), 2000);
  ASSERT_NE(silent, nullptr);
  const auto started = std::chrono::steady_clock::now();
  // Destroying the server has to stop it as well, with no call of StopPipe before it.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// Replies are checked strictly, unlike requests: Size must equal the bytes that came and Len the
// text bytes after the head. A Len of 1 with 2 bytes sent is therefore a fault here, while the
// server would just cut such a request.
TEST(PipeRecord, RepliesAreCheckedAgainstWhatCame) {
  struct Case {
    const char* what;
    Bytes reply;
    const char* fault;  // "" when well-formed
  } cases[] = {
      {"well-formed", Record(14, 1, 2, "ok"), ""},
      {"empty text", Record(12, 1, 0, ""), ""},
      {"full record", Record(8108, 1, 8096, Bytes(8096, 'r')), ""},
      {"shorter than the head", Bytes("\x0b\0\0\0\x01\0\0\0", 8),
       "reply of 8 bytes is shorter than a record head (12 bytes)"},
      {"Size beyond what came", Record(99, 1, 2, "ok"), "reply states Size 99 but 14 bytes came"},
      {"Len beyond what came", Record(14, 1, 5, "ok"), "reply states Len 5 but 2 text bytes came"},
      {"Len short of what came", Record(14, 1, 1, "ok"), "reply states Len 1 but 2 text bytes came"},
      {"Len over a record's text", Record(12, 1, 9000, ""),
       "reply states Len 9000, more than a record's text (8096 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPipeRecord reply;
    std::string fault;
    const bool ok = TPipeRecord::DecodeReply(reinterpret_cast<const uint8_t*>(c.reply.data()),
                                             static_cast<uint32_t>(c.reply.size()), &reply, &fault);
    // An empty expected fault means that decoding must succeed, and `fault` must then stay empty
    // too.
    EXPECT_EQ(ok, *c.fault == '\0');
    EXPECT_EQ(fault, c.fault);
    if (ok) {
      // The text begins right after the 12-byte head; it is compared only when the record was
      // accepted.
      EXPECT_EQ(reply.Text, c.reply.substr(12));
    }
  }
}

// The engine pattern: the pipe thread hands each request to the engine's
// thread through its window and waits for the reply.
constexpr uint32_t kPipeRequest = plat::WM_USER + 300;
// Lives on the pipe thread's stack and is handed over by address, so request and reply cross
// between the threads without being packed into the message.
struct TRequestSlot {
  std::string request, reply;
};

class TEchoEngine : public TBaseCommandProc {
 protected:
  bool HandleCommand(TMessage& message) override {
    if (message.Msg == 1125) {
      plat::PostQuitMessage(0);
      return true;
    }
    if (message.Msg != kPipeRequest) return false;
    auto* slot = reinterpret_cast<TRequestSlot*>(message.WParam);
    // Written straight into the sender's slot, while the sender waits in SendMessageTimeout for
    // this message to be handled.
    slot->reply = "engine thread got " + slot->request;
    message.Result = 1;
    return true;
  }
};

TEST_F(PipeServerTest, RequestsReachTheEngineThreadAndFailOnceItsLoopHasEnded) {
  std::promise<plat::HWND> window;
  std::promise<void> quit;
  std::thread engine_thread([&] {
    // Made on the thread that runs its loop, as a window's messages are handled by the thread that
    // created it.
    TEchoEngine engine;
    window.set_value(engine.Handle());
    engine.RunMessageLoop();
    quit.get_future().wait();  // keep the window alive after its loop ended
  });
  const plat::HWND hwnd = window.get_future().get();
  TPipeServer server("", true, "gwtest");
  // The handle is captured by value; the handler runs on the pipe thread and touches the engine
  // only through its window.
  server.SetOnRequest([hwnd](const std::string& request, std::string& reply) {
    TRequestSlot slot{request, ""};
    plat::LRESULT result = 0;
    if (plat::SendMessageTimeout(hwnd, kPipeRequest, reinterpret_cast<plat::WPARAM>(&slot), 0,
                                 plat::SMTO_BLOCK, 10000, &result))
      reply = slot.reply;
    else
      reply = "engine not running";
  });
  TPipeRecord request{kPipeKindRequest, "status"}, reply;
  ASSERT_TRUE(PipeCall(Path(), request, 5000, reply));
  EXPECT_EQ(reply.Text, "engine thread got status");

  // Only queues the quit command, so the engine may still answer a few requests after this
  // returns.
  plat::PostMessage(hwnd, 1125, 0, 0);
  bool called = true;
  EXPECT_TRUE(testing_gw::Eventually(
      [&] {
        called = PipeCall(Path(), request, 5000, reply);
        // A failed call ends the polling as well, so that the ASSERT below reports it at once and
        // the loop does not run to its time limit.
        return !called || reply.Text == "engine not running";
      },
      "the server tells the engine has gone"));
  ASSERT_TRUE(called);
  EXPECT_EQ(reply.Text, "engine not running");
  // Has to come before the join: the engine's thread is waiting for this value and would never end
  // without it.
  quit.set_value();
  engine_thread.join();
}

}  // namespace
