/*
 * Performs HTTP requests through a libcurl multi handle that lives as long as the client, which
 * lets libcurl reuse connections between requests. Get and Post build an HttpRequest for Send,
 * which wraps it in an HttpTransfer and drives it in a loop, looking for an abort and for expired
 * time-outs between short waits. The outcome is either the transfer's response or an EHttpError.
 * The setters only store values in the settings that Send hands to each transfer.
 */
#include "net/HttpClient.h"

#include "net/HttpUrl.h"
#include "net/internal/CurlHandles.h"
#include "net/internal/HttpTransfer.h"
#include "net/internal/SigpipeBlock.h"
#include "vcl/StrConv.h"

namespace net {
namespace {

// How long one wait for the connection lasts before the client looks at
// its time-outs again; an abort wakes the wait at once.
constexpr int kSliceMs = 50;

// "POST http://host:port/path" for error texts: no user name or password,
// no query (either may hold a secret).
std::string Describe(const HttpRequest& request) {
  const char* method = request.method == HttpMethod::kPost ? "POST" : "GET";
  HttpUrlParts parts;
  // An address that can't be split is not quoted at all, since there is no telling which part of
  // it holds a password.
  if (!SplitHttpUrl(request.url, parts)) return std::string(method) + " (address not valid)";
  // The path still carries its query here: "/a?k=1" is cut to "/a", and without a "?" the whole
  // path stays.
  std::string path = parts.path.substr(0, parts.path.find('?'));
  std::string port = parts.port.empty() ? "" : ":" + parts.port;
  return std::string(method) + " " + parts.scheme + "://" + parts.host + port + path;
}

// Keeps a transfer in the multi handle for one scope.
class MultiMember {
 public:
  MultiMember(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    CURLMcode rc = curl_multi_add_handle(multi, easy);
    // When this throws, the destructor does not run, so a handle that was never added is not
    // removed either.
    if (rc != CURLM_OK)
      throw EHttpError(HttpErrorKind::kTransfer,
                       std::string("libcurl cannot start a request: ") + curl_multi_strerror(rc));
  }
  ~MultiMember() { curl_multi_remove_handle(multi_, easy_); }
  // A copy would remove the same handle a second time.
  MultiMember(const MultiMember&) = delete;
  MultiMember& operator=(const MultiMember&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

// The result libcurl gave the one transfer of `multi`.
CURLcode FinishedResult(CURLM* multi) {
  // The multi handle holds one transfer at a time, so the first finished message is the one
  // wanted. Its result is copied out while the transfer is still a member, because libcurl drops
  // the message once the handle is removed.
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left))
    if (message->msg == CURLMSG_DONE) return message->data.result;
  // Without a finished message the request counts as failed, never as a success.
  return CURLE_GOT_NOTHING;
}

}  // namespace

// Names match without regard to case and the first of several equal ones wins. The pointer leads
// into `headers` and holds only while that vector is unchanged.
const HttpHeader* FindHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& h : headers)
    if (vcl::SameText(h.name, name)) return &h;
  return nullptr;
}

// Gives "" both for a missing header and for an empty one; FindHeader tells them apart.
std::string HttpResponse::Header(std::string_view name) const {
  const HttpHeader* found = FindHeader(headers, name);
  return found ? found->value : "";
}

struct HttpClient::Multi {
  CurlMulti handle;
};

HttpClient::HttpClient(plat::Clock& clock) : clock_(clock), multi_(std::make_unique<Multi>()) {
  // libcurl's global set-up has to come before curl_multi_init.
  CURLcode rc = InitCurlOnce();
  if (rc != CURLE_OK)
    throw EHttpError(HttpErrorKind::kTransfer, std::string("libcurl start-up failed: ") + curl_easy_strerror(rc));
  multi_->handle.reset(curl_multi_init());
  if (!multi_->handle) throw EHttpError(HttpErrorKind::kTransfer, "libcurl cannot make a request queue");
}

// Defined here, where Multi is complete, because deleting it needs the full type.
HttpClient::~HttpClient() = default;

void HttpClient::SetUserAgent(const std::string& agent) { settings_.user_agent = agent; }
void HttpClient::SetCaFile(const std::string& path) { settings_.ca_file = path; }
void HttpClient::SetExtraCaFile(const std::string& path) { settings_.extra_ca_file = path; }

void HttpClient::SetConnectTimeout(std::chrono::milliseconds timeout) {
  // Zero or less brings back the default, whereas for the three time-outs below it switches the
  // check in CheckTimeouts off.
  settings_.connect_timeout = timeout.count() > 0 ? timeout : kDefaultConnectTimeout;
}

void HttpClient::SetSendTimeout(std::chrono::milliseconds timeout) { settings_.send_timeout = timeout; }
void HttpClient::SetReceiveTimeout(std::chrono::milliseconds timeout) { settings_.receive_timeout = timeout; }
void HttpClient::SetTotalTimeout(std::chrono::milliseconds timeout) { settings_.total_timeout = timeout; }

void HttpClient::SetLowSpeedLimit(long bytes_per_second, std::chrono::seconds period) {
  settings_.low_speed_bytes = bytes_per_second;
  settings_.low_speed_period = period;
}

void HttpClient::SetMaxResponseBytes(size_t bytes) { settings_.max_response_bytes = bytes; }

void HttpClient::SetTraceHandler(std::function<void(std::string_view line)> handler) {
  settings_.trace = std::move(handler);
}

void HttpClient::Abort() {
  // The flag is set before the wake-up, so that the loop in Send finds it when its wait ends
  // early.
  aborted_ = true;
  curl_multi_wakeup(multi_->handle.get());
}

// An abort stays in force until this call: every Send before it throws at once.
void HttpClient::ResetAbort() { aborted_ = false; }

HttpResponse HttpClient::Post(const std::string& url, const std::string& body,
                              const std::vector<HttpHeader>& headers) {
  return Send(HttpRequest{HttpMethod::kPost, url, headers, body, {}});
}

HttpResponse HttpClient::Get(const std::string& url, const std::vector<HttpHeader>& headers) {
  return Send(HttpRequest{HttpMethod::kGet, url, headers, "", {}});
}

HttpResponse HttpClient::Send(const HttpRequest& request) {
  const std::string where = Describe(request);
  if (aborted_) throw EHttpError(HttpErrorKind::kAborted, "Request aborted (" + where + ")");
  HttpTransfer transfer(request, settings_, clock_, where);
  CURLM* multi = multi_->handle.get();
  // Declared after `transfer` and so destroyed before it: the easy handle leaves the multi handle
  // while it still exists, on the throwing paths too.
  MultiMember member(multi, transfer.handle());
  SigpipeBlock sigpipe;
  const uint64_t start_ms = clock_.NowMs();
  for (;;) {
    int running = 0;
    CURLMcode rc = curl_multi_perform(multi, &running);
    if (rc != CURLM_OK)
      throw EHttpError(HttpErrorKind::kTransfer,
                       std::string(curl_multi_strerror(rc)) + " (" + where + ")");
    // Tested before the abort and the time-outs, so a request that finished in this pass keeps its
    // result even if one of them came at the same moment.
    if (running == 0) break;
    if (aborted_) throw transfer.Error(HttpErrorKind::kAborted, "Request aborted", where);
    // Must come before CheckTimeouts, so that bytes moved in this pass count as progress.
    transfer.NoteProgress();
    CheckTimeouts(transfer, start_ms, where);
    curl_multi_poll(multi, nullptr, 0, kSliceMs, nullptr);
  }
  CURLcode result = FinishedResult(multi);
  if (result != CURLE_OK) throw transfer.Failure(result, where);
  return transfer.TakeResponse();
}

// The total limit applies in every phase and is checked first. After that only the limit of the
// current phase counts: sending until the body is handed over, then receiving.
void HttpClient::CheckTimeouts(HttpTransfer& transfer, uint64_t start_ms, const std::string& where) const {
  const uint64_t now = clock_.NowMs();
  auto passed = [now](uint64_t since, std::chrono::milliseconds limit) {
    // With `since` at 1000 and a limit of 250, the limit has passed from 1250 on. `since` must not
    // lie after `now`: the unsigned difference would wrap to a huge number and look expired.
    return limit.count() > 0 && now - since >= uint64_t(limit.count());
  };
  auto fail = [&](const std::string& text, std::chrono::milliseconds limit) {
    throw transfer.Error(HttpErrorKind::kTimeout,
                         text + " of " + std::to_string(limit.count()) + " ms", where);
  };
  if (passed(start_ms, settings_.total_timeout))
    fail("Request not done within the total time-out", settings_.total_timeout);
  if (!transfer.Connected()) return;  // libcurl times the connect
  if (!transfer.BodyHandedOver()) {
    // Measured from the last progress, not from the start, so a long upload that keeps moving does
    // not run into this limit.
    if (passed(transfer.LastSendMs(), settings_.send_timeout))
      fail("No progress sending the request within the send time-out", settings_.send_timeout);
  } else if (passed(transfer.LastReceiveMs(), settings_.receive_timeout)) {
    fail("No answer byte within the receive time-out", settings_.receive_timeout);
  }
}

}  // namespace net
