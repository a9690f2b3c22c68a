// An HTTP/1.1 server for tests: listens on 127.0.0.1 with an ephemeral
// port, plain or TLS (a certificate made at start-up), records every
// request with its exact bytes and answers each by a script: a status with
// headers and body, silence, a connection closed in the middle of the
// body, a slow drip, or raw bytes.
//
//   testing_gw::HttpTestServer server;
//   server.SetScript(testing_gw::HttpRepliesInTurn(
//       {testing_gw::HttpTestReply::Answer(500, "failed"), testing_gw::HttpTestReply::Silence()}));
//   ... client posts to server.Url("/sync.php") ...
//   ASSERT_TRUE(server.WaitForRequests(1));
//   EXPECT_EQ(server.Requests()[0].body, "...");
//
// Each connection has its own thread, so a silent answer does not hold
// up the next connection. A connection serves requests one after another
// (keep-alive) until the client closes it or a reply closes it. Bodies are
// read by Content-Length; a request with Transfer-Encoding gets 501 and the
// connection is closed. "Expect: 100-continue" gets its interim answer.
//
// Every wait is bounded: a connection waits at most 10 s for the client,
// a silent reply holds the connection at most 60 s, and Stop() ends every
// wait at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/HttpClient.h"
#include "platform/unique_fd.h"
#include "testing/RecordList.h"
#include "testing/TestCertificate.h"
#include "vcl/Mutex.h"

namespace testing_gw {

class LoopbackListener;

using HttpTestHeader = net::HttpHeader;

// One request as the server received it.
struct HttpTestRequest {
  // The exact bytes of this request, head and body, as they came (without
  // the bytes of other requests on the same connection).
  std::string raw;
  std::string method;   // "POST"
  std::string target;   // "/path?query"
  std::string version;  // "HTTP/1.1"
  std::vector<HttpTestHeader> headers;  // in order, values without outer blanks
  std::string body;
  // False when the connection ended (or the server gave up) before the
  // whole request had come; `raw` then holds what came.
  bool complete = false;
  bool tls = false;

  // The value of the first header called `name` (any case); empty when
  // there is none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// What the server does with one request.
struct HttpTestReply {
  enum class Kind {
    kAnswer,        // status line, headers, Content-Length, body
    kSilence,       // nothing; the connection is held until the client
                    // closes it, Stop(), or 60 s
    kCloseMidBody,  // announces Content-Length of the whole body, sends
                    // its first `body_bytes_sent` bytes, closes
    kDrip,          // like kAnswer, the body one byte at a time with
                    // `drip_pause` before each byte
    kRaw,           // `raw` as it stands, then closes
  };
  Kind kind = Kind::kAnswer;
  int status = 200;
  std::string reason;  // empty: the usual phrase of the status
  // Sent after the status line. A Content-Length given here is sent
  // instead of the server's own.
  std::vector<HttpTestHeader> headers;
  std::string body;
  size_t body_bytes_sent = 0;
  std::chrono::milliseconds drip_pause{0};
  std::string raw;
  // kAnswer and kDrip: "Connection: close" and close after the reply.
  bool close = false;

  static HttpTestReply Answer(int status, std::string body = "",
                              std::vector<HttpTestHeader> headers = {});
  static HttpTestReply Silence();
  static HttpTestReply CloseMidBody(int status, std::string body, size_t bytes_sent);
  static HttpTestReply Drip(int status, std::string body, std::chrono::milliseconds pause);
  static HttpTestReply Raw(std::string bytes);
};

// Called on a connection's thread for each complete request; scripts of
// one server may run on several threads at once.
using HttpTestScript = std::function<HttpTestReply(const HttpTestRequest&)>;

// Gives `replies` in order, one a request; every request after the last
// gets 503 with the body "no scripted reply left", so a request too many
// shows in the test rather than repeating an answer.
HttpTestScript HttpRepliesInTurn(std::vector<HttpTestReply> replies);

struct HttpTestServerOptions {
  bool tls = false;
  TestCertificateOptions certificate;  // with tls
  // False: requests are answered but not recorded (Requests() stays empty,
  // WaitForRequests waits in vain), and their bytes are not kept: the
  // script's request has an empty `raw` and `body` (its Content-Length
  // header gives the body's size). A benchmark's site, whose bodies of
  // hundreds of megabytes would cost it as much memory.
  bool record_requests = true;
  // A request with a longer body is refused with 413 unread.
  size_t max_request_body = size_t{64} << 20;
};

class HttpTestServer {
 public:
  static constexpr std::chrono::milliseconds kSilenceLimit{60000};

  explicit HttpTestServer(HttpTestServerOptions options = {});
  ~HttpTestServer();  // Stop()
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT" (https with tls) followed by `path`.
  std::string Url(const std::string& path = "/") const;
  // The certificate (PEM) for the client's trust file; empty without tls.
  const std::string& CertificatePem() const { return certificate_pem_; }

  // The script for the requests read from now on; any thread. Until it is
  // set, every request gets 200 with an empty body.
  void SetScript(HttpTestScript script);

  // Ends every connection and closes the listening socket, so a later
  // connect is refused at once. Idempotent; returns promptly.
  void Stop();

  // Waits until at least `count` requests (complete or not) are recorded;
  // false on time-out. A request is recorded before it is answered.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return requests_.WaitFor(count, timeout);
  }
  std::vector<HttpTestRequest> Requests() const { return requests_.Items(); }
  // TLS handshakes that failed (the client refused the certificate, ...).
  size_t TlsFailures() const;

 private:
  class Connection;
  void Run();
  void Serve(plat::UniqueFd fd);
  HttpTestScript Script() const;

  const HttpTestServerOptions options_;
  std::unique_ptr<LoopbackListener> listener_;
  std::unique_ptr<TestCertificate> certificate_;  // with tls
  std::string certificate_pem_;
  RecordList<HttpTestRequest> requests_;
  mutable vcl::Mutex mutex_;
  HttpTestScript script_ GUARDED_BY(mutex_);
  size_t tls_failures_ GUARDED_BY(mutex_) = 0;
  std::vector<std::thread> connections_ GUARDED_BY(mutex_);
  std::thread thread_;  // accepts; started by the constructor, joined by Stop
};

}  // namespace testing_gw
