// The HTTP client against the loopback test server: the bytes on the wire,
// answers of every status, broken and hostile answers, time-outs on a fake
// clock, abort from another thread, and TLS verification.
#include "net/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "testing/BoundedThread.h"
#include "testing/FixedClocks.h"
#include "testing/Eventually.h"
#include "testing/HttpTestServer.h"
#include "testing/ParamName.h"
#include "testing/TempDir.h"

namespace {

using namespace std::chrono_literals;
using net::EHttpError;
using net::HttpClient;
using net::HttpErrorKind;
using net::HttpHeader;
using net::HttpMethod;
using net::HttpRequest;
using net::HttpResponse;
using testing::HasSubstr;
using testing_gw::Eventually;
using testing_gw::HttpRepliesInTurn;
using testing_gw::HttpTestReply;
using testing_gw::HttpTestServer;

// The error a request ends with; fails the test when it succeeds.
EHttpError FailureOf(HttpClient& http, const HttpRequest& request) {
  try {
    HttpResponse answer = http.Send(request);
    // ADD_FAILURE records the failure but lets the function go on, so control leaves the try block
    // and reaches the placeholder return below. The calling test then runs to its end with an
    // error of kind kTransfer.
    ADD_FAILURE() << "request succeeded with status " << answer.status;
  } catch (const EHttpError& e) {
    // The error is returned by value, so it outlives the handler. Only EHttpError is caught here;
    // another exception type passes through to GoogleTest and fails the test there.
    return e;
  }
  return EHttpError(HttpErrorKind::kTransfer, "none");
}

// A server that gives `replies` to the requests in turn.
std::unique_ptr<HttpTestServer> ServerGiving(std::vector<HttpTestReply> replies) {
  auto server = std::make_unique<HttpTestServer>();
  // The script is in place before the caller gets the server, so the first request already meets
  // the first reply. Replies are used up in order, which is why tests that send several requests
  // list one reply for each request expected to arrive.
  server->SetScript(HttpRepliesInTurn(std::move(replies)));
  return server;
}

// The request is filled by position, so the order of HttpRequest's members matters here. Tests
// that need headers or further body pieces set `headers` or `body_after` on the result; the
// default body is the four bytes <x/>.
HttpRequest PostTo(const std::string& url, const std::string& body = "<x/>") {
  return HttpRequest{HttpMethod::kPost, url, {}, body, {}};
}

// The head's lines after the request line, sorted: the set of headers
// sent, whatever order libcurl puts them in.
std::vector<std::string> HeaderLines(const std::string& raw) {
  // The cut falls before the blank line, so the last header has no line break after it. If no
  // blank line is found, substr takes the whole text.
  std::string head = raw.substr(0, raw.find("\r\n\r\n"));
  std::vector<std::string> lines;
  // The search starts at the first line break, which is what skips the request line. In "GET /
  // HTTP/1.1\r\nA: 1\r\nB: 2" the first break is at 14 and the next at 20, so substr(16, 4) gives
  // "A: 1". The last round finds no further break and takes the rest, "B: 2".
  for (size_t at = head.find("\r\n"); at != std::string::npos;) {
    size_t next = head.find("\r\n", at + 2);
    lines.push_back(head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
    at = next;
  }
  // Sorting is by byte value, so the expected lists in the tests must be written in that order
  // too, with "Content-Length" before "Content-Type" and "Host" before "SOAPAction".
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(HttpClient, RequestBytesAreExactlyWhatWasAsked) {
  HttpTestServer server;
  HttpClient http;
  http.SetUserAgent("KoruClient SOAP 1.0.0.56");
  // The body mixes a CRLF, a bare LF, markup characters and a two-byte UTF-8 letter. A line-end
  // conversion, an escape or a length counted in characters would each show up in the comparisons
  // below.
  const std::string body = "<soap:Envelope>\r\n  caf\xc3\xa9 & <b/>\n</soap:Envelope>";
  HttpRequest request = PostTo(server.Url("/transactions/soap/transaction.asmx"), body);
  // libcurl takes a custom header written as a name, a colon and nothing more as an order to drop
  // that header. A header without a value therefore needs special handling to reach the wire, and
  // the list below expects the line "X-Empty:".
  request.headers = {{"SOAPAction", "\"https://svc.test/transaction/soap/Authorise\""},
                     {"Content-Type", "text/xml"},
                     {"X-Empty", ""}};
  EXPECT_EQ(http.Send(request).status, 200);
  http.Get(server.Url("/service?wsdl"), {{"Accept", "text/xml"}});

  // Both requests must have been recorded before got[0] and got[1] are read. ASSERT leaves the
  // test at this point, where EXPECT would go on and index past the end.
  ASSERT_TRUE(server.WaitForRequests(2));
  std::vector<testing_gw::HttpTestRequest> got = server.Requests();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
  EXPECT_TRUE(got[0].raw.starts_with("POST /transactions/soap/transaction.asmx HTTP/1.1\r\n"));
  EXPECT_THAT(HeaderLines(got[0].raw),
              testing::ElementsAre("Accept: */*", "Content-Length: " + std::to_string(body.size()),
                                   "Content-Type: text/xml", host,
                                   "SOAPAction: \"https://svc.test/transaction/soap/Authorise\"",
                                   "User-Agent: KoruClient SOAP 1.0.0.56", "X-Empty:"));
  EXPECT_TRUE(got[0].raw.ends_with("\r\n\r\n" + body));
  EXPECT_EQ(got[0].body, body);
  EXPECT_TRUE(got[1].raw.starts_with("GET /service?wsdl HTTP/1.1\r\n"));
  EXPECT_THAT(HeaderLines(got[1].raw),
              testing::ElementsAre("Accept: text/xml", host, "User-Agent: KoruClient SOAP 1.0.0.56"));
  // The blank line must be the very end of the GET, which shows that no body follows. If there
  // were no blank line, npos + 4 would wrap round to 3 and the comparison would still fail.
  EXPECT_EQ(got[1].raw.find("\r\n\r\n") + 4, got[1].raw.size());
}

TEST(HttpClient, BodyInPiecesGoesOutAsOneBody) {
  // Pieces larger than libcurl's buffer, empty ones, and one byte each.
  const std::string large(300 * 1024, 'L');
  // This piece is 70 * 1024 + 3 = 71683 bytes and ends in text unlike its filling, so a lost or
  // misplaced tail is noticed. The longest case is then 307200 + 71683 + 1 = 378884 bytes, plus 5
  // when "head:" comes first.
  const std::string other = std::string(70 * 1024, 'o') + "end";
  // The pieces are string_views into `large` and `other`, not copies. Both strings must stay alive
  // and unchanged until the last Send has returned.
  const std::vector<std::vector<std::string_view>> cases = {
      {}, {""}, {"a", "", "b", "c"}, {large}, {large, "", other, "z"}};
  HttpTestServer server;
  HttpClient http;
  for (const std::string head : {"", "head:"}) {
    for (const std::vector<std::string_view>& after : cases) {
      HttpRequest request = PostTo(server.Url("/upload"), head);
      request.body_after = after;
      std::string expected = head;
      for (std::string_view piece : after) expected += piece;
      ASSERT_EQ(http.Send(request).status, 200);
      // One client sends one request at a time, so the last recorded request belongs to the Send
      // just finished. Content-Length must cover the head and all the pieces together, since the
      // server is to see a single body.
      const testing_gw::HttpTestRequest got = server.Requests().back();
      EXPECT_EQ(got.Header("Content-Length"), std::to_string(expected.size()));
      // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints sizes and the case, not
      // two bodies of several hundred kilobytes.
      EXPECT_TRUE(got.body == expected) << "head \"" << head << "\", " << after.size() << " pieces, "
                                        << got.body.size() << " bytes of " << expected.size();
    }
  }
}

// `reply` is what the server plays; the fields after it are what the client must make of it. The
// two are written separately, so a row can state a change on the way, such as trimmed header
// values or joined chunks.
struct AnswerCase {
  const char* name;
  HttpTestReply reply;
  int status;
  std::string reason;
  std::string body;
  std::vector<HttpHeader> headers;  // expected among the answer's, in order
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of the
// type it prints. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class HttpClientAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(HttpClientAnswers, EveryCompleteAnswerIsReturnedAsItStands) {
  const AnswerCase& c = GetParam();
  auto server = ServerGiving({c.reply});
  HttpClient http;
  // Send returns normally for 500, 404 and 302 alike. An error status is an answer and not an
  // exception; EHttpError is for requests that got no complete answer.
  HttpResponse answer = http.Send(PostTo(server->Url("/sync.php")));
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.reason, c.reason);
  EXPECT_EQ(answer.body, c.body);
  // Names are looked up without regard to case: the rows ask for "location" and "x-b" where the
  // server sent "Location" and "X-B".
  for (const HttpHeader& h : c.headers) EXPECT_EQ(answer.Header(h.name), h.value) << h.name;
  EXPECT_EQ(server->Requests().size(), 1u);  // no redirect followed, nothing resent
}

// The reply is taken by value, changed and handed back, so it can wrap a factory call inside the
// table and give one row a reason phrase other than the usual one for its status.
HttpTestReply WithReason(HttpTestReply reply, std::string reason) {
  reply.reason = std::move(reason);
  return reply;
}

// The Raw rows spell out framing that the client has to undo. In ChunkedBody the sizes 3 and 2
// bring "abc" and "de", the 0 ends the body, and the caller sees "abcde". EndOfConnectionEndsBody
// has no length at all, so only the close marks the end. InterimContinueSkipped must not let the
// header of the 100 answer leak into the final one.
const AnswerCase kAnswers[] = {
    {"ServerErrorWithBody", HttpTestReply::Answer(500, "<fault/>"), 500, "Internal Server Error",
     "<fault/>", {}},
    {"OkEmptyBody", HttpTestReply::Answer(200, ""), 200, "OK", "", {}},
    {"LastLineWithoutBreak", HttpTestReply::Answer(200, "one\r\ntwo\nthree"), 200, "OK",
     "one\r\ntwo\nthree", {}},
    {"RedirectNotFollowed",
     HttpTestReply::Answer(302, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}), 302, "Found",
     "",
     {{"location", "http://127.0.0.1:1/elsewhere"}}},
    {"OwnReasonAndHeaders",
     WithReason(HttpTestReply::Answer(404, "gone", {{"X-A", "  one  "}, {"X-B", "two"}}),
                "Nowhere To Be Found"),
     404, "Nowhere To Be Found", "gone", {{"X-A", "one"}, {"x-b", "two"}}},
    {"InterimContinueSkipped",
     HttpTestReply::Raw("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
                        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
     200, "OK", "ok", {{"X-Interim", ""}, {"Content-Length", "2"}}},
    {"EndOfConnectionEndsBody",
     HttpTestReply::Raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it"), 200, "OK",
     "all of it", {}},
    {"ChunkedBody",
     HttpTestReply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"),
     200, "OK", "abcde", {}},
    {"DrippedBody", HttpTestReply::Drip(200, "slow", 5ms), 200, "OK", "slow", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientAnswers, testing::ValuesIn(kAnswers),
                         testing_gw::ParamName());

// Status and partial body describe how far the answer had come when it broke off. A status of 0
// stands for an answer without a usable status line, and a null `partial` leaves the kept bytes
// unchecked.
struct FailureCase {
  const char* name;
  HttpTestReply reply;
  HttpErrorKind kind;
  int status;  // of the answer that broke off
  const char* text;
  const char* partial = nullptr;  // the body bytes kept in the error, when checked
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class HttpClientBrokenAnswers : public testing::TestWithParam<FailureCase> {};

TEST_P(HttpClientBrokenAnswers, FailTheRequestWhateverTheStatusLineSaid) {
  const FailureCase& c = GetParam();
  auto server = ServerGiving({c.reply});
  HttpClient http;
  // The cap is set for each row but decides only the two with 17-byte bodies. The other rows stay
  // below 16 body bytes, so they fail for their own reason.
  http.SetMaxResponseBytes(16);
  EHttpError e = FailureOf(http, PostTo(server->Url("/a?secret=1")));
  EXPECT_EQ(e.Kind(), c.kind) << e.what();
  EXPECT_EQ(e.StatusCode(), c.status);
  EXPECT_THAT(e.what(), HasSubstr(c.text));
  // The request went to "/a?secret=1", while the expected text closes its bracket right after
  // "/a". The query must therefore be cut from the message, which may end up in logs.
  EXPECT_THAT(e.what(), HasSubstr("(POST http://127.0.0.1:" + std::to_string(server->port()) + "/a)"));
  EXPECT_EQ(e.ClassName(), std::string("EHttpError"));
  if (c.partial != nullptr) {
    EXPECT_EQ(e.PartialBody(), c.partial);
  }
}

// ClosedMidBodyAfterOk sends 4 of 10 bytes, hence "6 bytes remaining" and the partial body "0123".
// BrokenChunks promises 5 bytes and delivers 2. GrowsTooLarge gives no Content-Length, so the cap
// can only be hit while bytes arrive, yet the error must be the same as for a body whose size is
// known beforehand.
const FailureCase kBrokenAnswers[] = {
    {"ClosedMidBodyAfterOk", HttpTestReply::CloseMidBody(200, "0123456789", 4),
     HttpErrorKind::kTransfer, 200, "6 bytes remaining", "0123"},
    {"BrokenChunks",
     HttpTestReply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"),
     HttpErrorKind::kTransfer, 200, ""},
    {"NothingAtAll", HttpTestReply::Raw(""), HttpErrorKind::kTransfer, 0, "Empty reply"},
    {"NotHttp", HttpTestReply::Raw("SSH-2.0-OpenSSH\r\n\r\n"), HttpErrorKind::kTransfer, 0, ""},
    {"AnnouncedTooLarge", HttpTestReply::Answer(200, std::string(17, 'x')),
     HttpErrorKind::kTooLarge, 200, "Answer larger than 16 bytes"},
    {"GrowsTooLarge",
     HttpTestReply::Raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(17, 'x')),
     HttpErrorKind::kTooLarge, 200, "Answer larger than 16 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientBrokenAnswers, testing::ValuesIn(kBrokenAnswers),
                         testing_gw::ParamName());

// The cap is inclusive: 16 bytes pass here, and the 17 bytes of the two too-large rows above fail.
TEST(HttpClient, BodyOfExactlyTheCapPasses) {
  auto server = ServerGiving({HttpTestReply::Answer(200, std::string(16, 'x'))});
  HttpClient http;
  http.SetMaxResponseBytes(16);
  EXPECT_EQ(http.Send(PostTo(server->Url())).body.size(), 16u);
}

struct RefusedCase {
  const char* name;
  std::string url;  // "" for the server's
  std::vector<HttpHeader> headers;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class HttpClientRefusedRequests : public testing::TestWithParam<RefusedCase> {};

TEST_P(HttpClientRefusedRequests, NothingIsSent) {
  const RefusedCase& c = GetParam();
  HttpTestServer server;
  HttpClient http;
  HttpRequest request = PostTo(c.url.empty() ? server.Url() : c.url);
  request.headers = c.headers;
  EXPECT_EQ(FailureOf(http, request).Kind(), HttpErrorKind::kBadRequest);
  // Stopping the server first means that no request can still come in after the list has been
  // checked.
  server.Stop();
  EXPECT_TRUE(server.Requests().empty());
}

// The strings with a NUL are built with an explicit length, because the constructor from a plain
// literal would stop at the NUL and hide the case. For the address that is 17 characters up to the
// slash, the NUL and the x, so 19. The lower-case "content-length" shows that the framing headers
// are refused whatever their case.
const RefusedCase kRefused[] = {
    {"NameWithBlank", "", {{"Bad Name", "x"}}},
    {"NameWithColon", "", {{"X-A:", "x"}}},
    {"ValueWithLineBreak", "", {{"X-A", "x\r\nX-Injected: 1"}}},
    {"ValueWithNul", "", {{"X-A", std::string("x\0y", 3)}}},
    {"OwnContentLength", "", {{"content-length", "1"}}},
    {"OwnTransferEncoding", "", {{"Transfer-Encoding", "chunked"}}},
    {"OtherScheme", "ftp://127.0.0.1/x", {}},
    {"FileScheme", "file:///etc/passwd", {}},
    {"NoScheme", "127.0.0.1/x", {}},
    {"NulInAddress", std::string("http://127.0.0.1/\0x", 19), {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientRefusedRequests, testing::ValuesIn(kRefused),
                         testing_gw::ParamName());

// A port on 127.0.0.1 that is bound but not listening: a connect to it is
// refused at once, and no other test can take the port meanwhile.
class RefusingPort {
 public:
  // sin_port stays 0, so the kernel picks a free port, and getsockname then reads back which one
  // it was. The port is stored in network byte order, hence ntohs before it goes into the URL.
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
    getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // Holding the descriptor is what keeps the port reserved, so the object must live until the
  // request against its URL has ended.
  plat::UniqueFd fd_;
  int port_ = 0;
};

TEST(HttpClient, RefusedConnectFailsAtOnce) {
  RefusingPort port;
  HttpClient http;
  auto start = std::chrono::steady_clock::now();
  EHttpError e = FailureOf(http, PostTo(port.Url()));
  EXPECT_EQ(e.Kind(), HttpErrorKind::kConnect) << e.what();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HttpClient, AbortEndsARequestTheServerIsSilentOn) {
  // The second reply is for the request sent after ResetAbort. The request refused in between must
  // not use it up, or the last Send would find the script already spent.
  auto server = ServerGiving({HttpTestReply::Silence(), HttpTestReply::Answer(200)});
  HttpClient http;
  // The request thread writes `failure` and `returned` without a lock. The test reads them only
  // after Join, which orders those writes before the reads.
  std::optional<EHttpError> failure;
  std::chrono::steady_clock::time_point returned;
  testing_gw::BoundedThread request([&] {
    try {
      http.Send(PostTo(server->Url()));
    } catch (const EHttpError& e) {
      failure = e;
    }
    returned = std::chrono::steady_clock::now();
  });
  // The abort has to meet a request that is already under way. Without this wait it could come
  // before Send had started, and the waking of a blocked transfer would go untested.
  ASSERT_TRUE(server->WaitForRequests(1));
  const auto aborted_at = std::chrono::steady_clock::now();
  http.Abort();
  request.Join();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Kind(), HttpErrorKind::kAborted);
  EXPECT_LT(returned - aborted_at, 2s);  // woken, not found by a time-out

  // The abort stays until it is taken back: nothing more goes out.
  EXPECT_EQ(FailureOf(http, PostTo(server->Url())).Kind(), HttpErrorKind::kAborted);
  EXPECT_EQ(server->Requests().size(), 1u);
  http.ResetAbort();
  EXPECT_EQ(http.Send(PostTo(server->Url())).status, 200);
}

// Each row sets one limit to 5000 ms and the other to 0. Zero means no limit: the request must
// still be standing after 4999 ms on the fake clock.
struct TimeoutCase {
  const char* name;
  std::chrono::milliseconds receive;
  std::chrono::milliseconds total;
  const char* text;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class HttpClientTimeouts : public testing::TestWithParam<TimeoutCase> {};

// The fake clock moves only when the test says so: the request must stand
// until the limit is reached, then fail at once.
TEST_P(HttpClientTimeouts, SilentServerFailsTheRequestAtTheLimit) {
  const TimeoutCase& c = GetParam();
  auto server = ServerGiving({HttpTestReply::Silence()});
  plat::FakeClock clock;
  HttpClient http(clock);
  http.SetReceiveTimeout(c.receive);
  http.SetTotalTimeout(c.total);
  std::optional<EHttpError> failure;
  // `done` is read while the request thread is still running, so it is atomic. `failure` can be a
  // plain object because it is read only after Join.
  std::atomic<bool> done = false;
  testing_gw::BoundedThread request([&] {
    try {
      http.Send(PostTo(server->Url()));
    } catch (const EHttpError& e) {
      failure = e;
    }
    done = true;
  });
  ASSERT_TRUE(server->WaitForRequests(1));
  clock.Advance(4999);
  ASSERT_TRUE(testing_gw::ClockReadAgain(clock));  // the client has looked at the new time
  // Without the wait for a fresh clock reading this check could pass merely because the client had
  // not yet noticed the jump to 4999 ms. The next millisecond makes 5000, and the limit must
  // strike at that value, not after it.
  EXPECT_FALSE(done);
  clock.Advance(1);
  request.Join();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Kind(), HttpErrorKind::kTimeout);
  EXPECT_THAT(failure->what(), HasSubstr(c.text));
}

const TimeoutCase kTimeouts[] = {
    {"Receive", 5000ms, 0ms, "No answer byte within the receive time-out of 5000 ms"},
    {"Total", 0ms, 5000ms, "Request not done within the total time-out of 5000 ms"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientTimeouts, testing::ValuesIn(kTimeouts),
                         testing_gw::ParamName());

// The low-speed abort runs on libcurl's clock, the real one: its error
// names it.
TEST(HttpClient, StallTimeoutIsNamed) {
  auto server = ServerGiving({HttpTestReply::Silence()});
  HttpClient http;
  // No fake clock can shorten this wait, so the test takes about a second of real time. The limit
  // is the smallest whole one, 1 byte/s for 1 s, and a silent server stays below it.
  http.SetLowSpeedLimit(1, 1s);
  const EHttpError e = FailureOf(http, PostTo(server->Url("/s")));
  EXPECT_EQ(e.Kind(), HttpErrorKind::kTimeout);
  EXPECT_EQ(e.what(), "Transfer stalled: less than 1 byte/s for 1 s (POST " + server->Url("/s") + ")");
}

TEST(HttpClient, ReceiveTimeoutCountsFromTheLastByte) {
  // Six bytes 150 ms apart take longer than the receive time-out, which
  // still never passes between two of them.
  auto server = ServerGiving({HttpTestReply::Drip(200, "123456", 150ms)});
  HttpClient http;
  // The five gaps between six bytes add up to 5 * 150 = 750 ms, beyond the 600 ms allowed. A limit
  // counted from the start of the answer would break it off, while one that restarts with each
  // byte leaves 450 ms to spare.
  http.SetReceiveTimeout(600ms);
  EXPECT_EQ(http.Send(PostTo(server->Url())).body, "123456");
}

TEST(HttpClient, SendTimeoutEndsABodyNobodyReads) {
  // A listening socket that never accepts: the kernel takes the start of
  // the body, then sending stalls.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  plat::UniqueFd listener(fd);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  // The kernel completes the handshake for a listening socket even if nobody calls accept. The
  // connect therefore succeeds, and it is the sending that gets stuck.
  ASSERT_EQ(listen(fd, 1), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  plat::FakeClock clock;
  HttpClient http(clock);
  http.SetSendTimeout(1000ms);
  std::optional<EHttpError> failure;
  std::atomic<bool> done = false;
  testing_gw::BoundedThread request([&] {
    try {
      // 32 << 20 is 33554432 bytes, meant to exceed what the socket buffers at both ends take in.
      // A small body would vanish into them, and the client would go on to wait for an answer
      // instead.
      http.Send(PostTo(url, std::string(32u << 20, 'b')));
    } catch (const EHttpError& e) {
      failure = e;
    }
    done = true;
  });
  // The moment when sending stalls is not known, so fake time moves on by 100 ms at each poll
  // until the request ends. Only the kind of failure is checked here, not the exact millisecond.
  ASSERT_TRUE(Eventually([&] {
    clock.Advance(100);
    return done.load();
  }, "the send time-out"));
  request.Join();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Kind(), HttpErrorKind::kTimeout);
  EXPECT_THAT(failure->what(), HasSubstr("send time-out of 1000 ms"));
}

// An empty `failure` means the request must succeed; otherwise it holds the kind of error
// expected. `trust_it` hands the server's own certificate to the client as its CA file.
struct TlsCase {
  const char* name;
  testing_gw::TestCertificateOptions certificate;
  bool trust_it;
  bool by_name;  // https://localhost:PORT rather than https://127.0.0.1:PORT
  std::optional<HttpErrorKind> failure;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class HttpClientTls : public testing::TestWithParam<TlsCase> {};

TEST_P(HttpClientTls, CertificateIsAlwaysChecked) {
  const TlsCase& c = GetParam();
  HttpTestServer server({.tls = true, .certificate = c.certificate});
  server.SetScript(HttpRepliesInTurn({HttpTestReply::Answer(200, "secret answer")}));
  testing_gw::TempDir dir;
  HttpClient http;
  if (c.trust_it) {
    testing_gw::WriteFile(dir.File("ca.pem"), server.CertificatePem());
    http.SetCaFile(dir.File("ca.pem"));
  }
  std::string url = server.Url("/soap");
  if (c.by_name) url = "https://localhost:" + std::to_string(server.port()) + "/soap";
  if (!c.failure) {
    EXPECT_EQ(http.Send(PostTo(url)).body, "secret answer");
    return;
  }
  EHttpError e = FailureOf(http, PostTo(url));
  EXPECT_EQ(e.Kind(), *c.failure) << e.what();
  server.Stop();
  EXPECT_TRUE(server.Requests().empty());  // the request never left the client
}

const TlsCase kTls[] = {
    {"TrustedByAddress", {}, true, false, std::nullopt},
    {"TrustedByName", {}, true, true, std::nullopt},
    {"UnknownAuthority", {}, false, false, HttpErrorKind::kTls},
    {"OtherHostName", {.names = {"other.test"}}, true, false, HttpErrorKind::kTls},
    {"AddressNotInCertificate", {.names = {"localhost"}}, true, false, HttpErrorKind::kTls},
    {"Expired", {.expired = true}, true, false, HttpErrorKind::kTls},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientTls, testing::ValuesIn(kTls), testing_gw::ParamName());

// The extra file adds to the trusted certificates and switches nothing off:
// a certificate it does not hold is still refused.
TEST(HttpClient, ExtraCaFileAddsTrustedCertificates) {
  HttpTestServer server({.tls = true, .certificate = {}});
  HttpTestServer other({.tls = true, .certificate = {}});
  // There are only two replies because only two of the four requests may reach the server; the
  // request count at the end confirms it.
  server.SetScript(
      HttpRepliesInTurn({HttpTestReply::Answer(200, "trusted"), HttpTestReply::Answer(200, "still")}));
  testing_gw::TempDir dir;
  testing_gw::WriteFile(dir.File("ours.pem"), server.CertificatePem());
  testing_gw::WriteFile(dir.File("theirs.pem"), other.CertificatePem());

  HttpClient http;
  http.SetExtraCaFile(dir.File("ours.pem"));
  EXPECT_EQ(http.Send(PostTo(server.Url("/soap"))).body, "trusted");

  // A new extra file replaces the earlier one. The same client reached this server a moment ago,
  // so the refusal also shows that the change takes effect at once and that no connection accepted
  // under the old setting is used again.
  http.SetExtraCaFile(dir.File("theirs.pem"));
  EXPECT_EQ(FailureOf(http, PostTo(server.Url("/soap"))).Kind(), HttpErrorKind::kTls);

  // What the base set trusts stays trusted.
  http.SetCaFile(dir.File("ours.pem"));
  EXPECT_EQ(http.Send(PostTo(server.Url("/soap"))).body, "still");
  http.SetCaFile("");

  // A CA file that cannot be read fails the request and is named in the error. The client must not
  // quietly carry on with the remaining certificates.
  http.SetExtraCaFile(dir.File("missing.pem"));
  EHttpError e = FailureOf(http, PostTo(server.Url("/soap")));
  EXPECT_EQ(e.Kind(), HttpErrorKind::kTls);
  EXPECT_THAT(e.what(), HasSubstr("CA file '" + dir.File("missing.pem") + "'"));
  EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
