// The loopback HTTP server's own promises that the client tests lean on:
// a request cut short is still recorded as it came, requests it will not
// read are refused, a server that keeps no bytes still reads each request
// whole, and Stop() ends a held connection at once.
#include "testing/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "net/HttpClient.h"
#include "platform/unique_fd.h"
#include "testing/BoundedThread.h"

namespace {

using namespace std::chrono_literals;
using testing_gw::HttpTestReply;
using testing_gw::HttpTestServer;

// Sends `bytes` on a new connection, then reads what comes back until the
// server closes or `close_first`, when the client closes at once.
std::string Exchange(const HttpTestServer& server, const std::string& bytes, bool close_first) {
  plat::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(server.port()));
  EXPECT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  std::string answer;
  if (close_first) return answer;
  timeval limit = {10, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buf[4096];
  for (ssize_t n; (n = recv(fd.get(), buf, sizeof buf, 0)) > 0;) answer.append(buf, size_t(n));
  return answer;
}

TEST(HttpTestServer, RequestCutShortIsRecordedAsItCame) {
  HttpTestServer server;
  const std::string partial = "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc";
  Exchange(server, partial, true);
  ASSERT_TRUE(server.WaitForRequests(1));
  testing_gw::HttpTestRequest got = server.Requests()[0];
  EXPECT_FALSE(got.complete);
  EXPECT_EQ(got.raw, partial);
  EXPECT_EQ(got.target, "/x");
  EXPECT_EQ(got.body, "abc");
}

TEST(HttpTestServer, RequestsItWillNotReadAreRefused) {
  HttpTestServer server;
  EXPECT_TRUE(Exchange(server, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false)
                  .starts_with("HTTP/1.1 501 "));
  EXPECT_TRUE(Exchange(server, "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", false)
                  .starts_with("HTTP/1.1 400 "));
  EXPECT_TRUE(Exchange(server, "nonsense\r\n\r\n", false).starts_with("HTTP/1.1 400 "));
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(HttpTestServer, NotRecordingDropsTheBodiesYetReadsEachRequestWhole) {
  testing_gw::HttpTestServerOptions options;
  options.record_requests = false;
  HttpTestServer server(options);
  server.SetScript([](const testing_gw::HttpTestRequest& request) {
    HttpTestReply reply = HttpTestReply::Answer(
        200, request.target + ":" + std::to_string(request.raw.size() + request.body.size()) + ":" +
                 request.Header("Content-Length") + ";");
    reply.close = request.target == "/last";
    return reply;
  });
  // Two requests on one connection, the first body longer than a read.
  const std::string large(100000, 'b');
  const std::string answer =
      Exchange(server,
               "POST /first HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + large +
                   "POST /last HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz",
               false);
  EXPECT_NE(answer.find("/first:0:100000;"), std::string::npos) << answer;
  EXPECT_NE(answer.find("/last:0:3;"), std::string::npos) << answer;
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpTestServer, StopEndsAHeldConnectionAtOnce) {
  HttpTestServer server;
  server.SetScript([](const testing_gw::HttpTestRequest&) { return HttpTestReply::Silence(); });
  net::HttpClient http;
  std::optional<net::EHttpError> failure;
  testing_gw::BoundedThread request([&] {
    try {
      http.Post(server.Url(), "x");
    } catch (const net::EHttpError& e) {
      failure = e;
    }
  });
  ASSERT_TRUE(server.WaitForRequests(1));
  const auto start = std::chrono::steady_clock::now();
  server.Stop();
  request.Join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Kind(), net::HttpErrorKind::kTransfer);
}

}  // namespace
