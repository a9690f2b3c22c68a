// An HTTP/1.1 client over libcurl: one request at a time, a POST of a body
// or a GET, every wait bounded, and an abort from another thread.
//
// Typical use:
//
//   net::HttpClient http;
//   http.SetUserAgent("Agent 1.0");
//   http.SetReceiveTimeout(std::chrono::seconds(150));
//   net::HttpRequest request;
//   request.url = "https://host.example/service";
//   request.headers = {{"SOAPAction", "\"urn:x/Op\""}, {"Content-Type", "text/xml"}};
//   request.body = text;
//   try {
//     net::HttpResponse answer = http.Send(request);  // 200, 404, 500, ...
//   } catch (const net::EHttpError& e) {
//     log(e.what());  // no complete answer; e.Kind() says why
//   }
//
// Result contract:
// - Send returns every complete answer, whatever its status: the caller
//   decides what a 404 or a 500 means. Interim 1xx answers are skipped.
//   Redirects are never followed: a 3xx comes back as it stands, with its
//   Location header.
// - Send throws EHttpError when no complete answer arrived, with a kind
//   and a text that ends with the method and the address (without user
//   name, password and query), e.g. "Failed to connect to 127.0.0.1 port
//   8080 after 0 ms: Couldn't connect to server (POST
//   http://127.0.0.1:8080/sync.php)". A transfer that breaks after the
//   status line (connection closed before the announced length, broken
//   chunks) fails too, even after "200 OK"; StatusCode() then holds the
//   status that had arrived, and PartialBody() the bytes of the body that
//   had arrived, for logs and dumps only. Nothing is returned half.
// - A request is never sent twice: each goes out on a new connection that
//   is closed after it, so libcurl has no reused connection to retry on,
//   and a body is read once (no rewind, no resend after an error).
//
// Wire contract: the request line, "Host", "User-Agent" when set,
// "Accept: */*" unless the caller gives an Accept header, the caller's
// headers in their order, and for a POST "Content-Length" and the body as
// given. Never "Expect: 100-continue", never a Content-Type the caller
// did not give, no cookies, no compression, no proxy (the proxy
// variables of the environment are ignored), HTTP/1.1 only.
//
// TLS (https): the server's certificate chain is verified against the
// system's trusted certificates, or only those of SetCaFile, together with
// those of SetExtraCaFile, and must name the host of the address; TLS 1.2
// at least. Verification cannot be turned off.
//
// Time-outs: the connect time-out and the low-speed abort are measured by
// libcurl on the real clock; the send, receive and total time-outs on the
// clock given to the constructor (a FakeClock in tests).
//
// Threads: Send and the setters are called by one thread at a time, the
// owner's; a setter takes effect at the next Send. Abort and ResetAbort
// may be called from any thread while the object exists.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "vcl/Exception.h"

namespace net {

class HttpTransfer;

enum class HttpErrorKind {
  kBadRequest,  // refused before sending: address not http(s) or not valid,
                // a header name or value a request cannot carry
  kConnect,     // host not found, connection refused or unreachable
  kTls,         // handshake failed, certificate not trusted, expired, or
                // not naming the host
  kTimeout,     // a time-out or the low-speed abort; the text names it:
                // "No connection within the connect time-out of N ms",
                // "Transfer stalled: less than B byte/s for S s", or those
                // of the send, receive and total time-outs below
  kAborted,     // Abort() was called
  kTransfer,    // the connection broke or the answer is not HTTP
  kTooLarge,    // the answer body is larger than SetMaxResponseBytes
};

// Why a request got no complete answer; what() is the text described
// above.
VCL_DECLARE_EXCEPTION(EHttpError, vcl::Exception,
  EHttpError(HttpErrorKind kind, const std::string& message, int status_code = 0)
      : BaseException(message) {
    kind_ = kind;
    status_code_ = status_code;
  }
  HttpErrorKind Kind() const { return kind_; }
  // The status of an answer that broke off after its status line; 0 when
  // none had arrived.
  int StatusCode() const { return status_code_; }
  // The bytes of the answer's body that had arrived before it broke off
  // (shared by the copies of the error).
  const std::string& PartialBody() const {
    static const std::string kNone;
    return partial_body_ ? *partial_body_ : kNone;
  }
  void SetPartialBody(std::string body) {
    partial_body_ = std::make_shared<const std::string>(std::move(body));
  }
 private:
  HttpErrorKind kind_ = HttpErrorKind::kTransfer;
  int status_code_ = 0;
  std::shared_ptr<const std::string> partial_body_;
);

struct HttpHeader {
  std::string name;
  std::string value;
};

// The first header called `name` (any case); nullptr when there is none.
const HttpHeader* FindHeader(const std::vector<HttpHeader>& headers, std::string_view name);

enum class HttpMethod { kPost, kGet };

struct HttpRequest {
  HttpMethod method = HttpMethod::kPost;
  // An absolute http or https address.
  std::string url;
  // Sent after the client's own headers, in this order. A header the client
  // sends by itself (Accept, Content-Type, Host, User-Agent) is replaced by
  // the caller's of the same name; an empty value sends the header with
  // nothing after the colon. Names must be tokens, values must not hold CR,
  // LF or NUL, and Content-Length and Transfer-Encoding are the client's:
  // anything else fails with kBadRequest before a connection is made.
  std::vector<HttpHeader> headers;
  // POST only; sent as it stands with its Content-Length.
  std::string body;
  // POST only: texts sent after `body`, in order, as one body with it; read
  // where they stand, so their owner keeps them unchanged until Send has
  // returned. A body of tens of megabytes goes out without being copied
  // together first.
  std::vector<std::string_view> body_after;
};

struct HttpResponse {
  int status = 0;
  std::string reason;                // as sent, e.g. "OK"; may be empty
  std::vector<HttpHeader> headers;   // of the final answer, in order,
                                     // values without outer blanks
  std::string body;                  // as received (no decoding but chunks)

  // The value of the first header called `name` (any case); empty when
  // there is none.
  std::string Header(std::string_view name) const;
};

class HttpClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
  static constexpr size_t kDefaultMaxResponseBytes = 64u << 20;

  // Throws EHttpError (kTransfer) when libcurl cannot be started.
  explicit HttpClient(plat::Clock& clock = plat::SystemClock());
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // ---- settings ----
  // The User-Agent header; none is sent while it is empty (the default).
  void SetUserAgent(const std::string& agent);
  // PEM file of the certificates to trust instead of the system's; empty
  // (the default) means the system's.
  void SetCaFile(const std::string& path);
  // PEM file of certificates to trust besides the system's (or SetCaFile's);
  // empty (the default) adds none. A file that cannot be read fails every
  // https request with kTls, naming the file.
  void SetExtraCaFile(const std::string& path);
  // Name resolution, TCP connect and TLS handshake together (default 30 s;
  // 0 gives the default back).
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  // While the body is handed to the connection: no byte taken for this
  // long fails the request. 0 (the default) sets no limit.
  void SetSendTimeout(std::chrono::milliseconds timeout);
  // From the moment the whole request has been handed to the connection:
  // no byte of the answer for this long, at the start or between two
  // bytes, fails the request. 0 (the default) sets no limit.
  void SetReceiveTimeout(std::chrono::milliseconds timeout);
  // The whole of Send, connect included. 0 (the default) sets no limit.
  void SetTotalTimeout(std::chrono::milliseconds timeout);
  // Fails a transfer that moves fewer than `bytes_per_second` on average
  // for `period` (whole seconds, at least 1), also while it waits for the
  // answer: the stall time-out. Default 1 byte/s for 300 s; 0 bytes turns
  // it off.
  void SetLowSpeedLimit(long bytes_per_second, std::chrono::seconds period);
  // Largest answer body accepted (default 64 MiB); a larger one fails with
  // kTooLarge as soon as its length is announced or exceeded.
  void SetMaxResponseBytes(size_t bytes);
  // Called on the thread running Send with each informational line of a
  // transfer (connecting, connected, connection closed), never with
  // headers or body bytes. None by default.
  void SetTraceHandler(std::function<void(std::string_view line)> handler);

  // ---- requests ----
  // One request; see the contracts above.
  HttpResponse Send(const HttpRequest& request);
  HttpResponse Post(const std::string& url, const std::string& body,
                    const std::vector<HttpHeader>& headers = {});
  HttpResponse Get(const std::string& url, const std::vector<HttpHeader>& headers = {});

  // Ends the running request at once: its Send throws EHttpError
  // (kAborted). The abort stays in force: every later Send fails the same
  // way without connecting until ResetAbort(), so an abort that comes just
  // before a request starts is not lost.
  void Abort();
  void ResetAbort();
  bool Aborted() const { return aborted_; }

  struct Settings {
    std::string user_agent;
    std::string ca_file;
    std::string extra_ca_file;
    std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
    std::chrono::milliseconds send_timeout{0};
    std::chrono::milliseconds receive_timeout{0};
    std::chrono::milliseconds total_timeout{0};
    long low_speed_bytes = 1;
    std::chrono::seconds low_speed_period{300};
    size_t max_response_bytes = kDefaultMaxResponseBytes;
    std::function<void(std::string_view)> trace;
  };

 private:
  struct Multi;
  // Throws kTimeout when one of the client's own time-outs has passed.
  void CheckTimeouts(HttpTransfer& transfer, uint64_t start_ms, const std::string& where) const;

  plat::Clock& clock_;
  Settings settings_;
  std::atomic<bool> aborted_{false};
  std::unique_ptr<Multi> multi_;
};

}  // namespace net
