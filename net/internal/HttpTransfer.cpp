/*
 * Prepares one HTTP request as a libcurl easy handle and collects its answer. The constructor
 * checks the request and sets the options; during the transfer libcurl calls ReadBody for the
 * request body and WriteHeader and WriteBody for the answer, and each finds its object through the
 * pointer registered with it. These callbacks share the response, the read position and the time
 * stamps, from which NoteProgress, BodyHandedOver and LastReceiveMs tell how far the transfer has
 * come. At the end TakeResponse hands out the answer, or Failure turns libcurl's code into an
 * exception.
 */
#include "net/internal/HttpTransfer.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <cstring>
#include <string_view>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "net/HttpUrl.h"
#include "vcl/StrConv.h"

namespace net {
namespace {

bool IsTokenChar(char c) {
  // strchr also finds the terminating NUL of its string, so a NUL character counts as a match
  // here.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), IsTokenChar);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool OneOf(CURLcode code, std::initializer_list<CURLcode> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Sorts libcurl's codes into the kinds a caller can act on. A code not listed counts as a failed
// transfer.
HttpErrorKind KindOf(CURLcode code) {
  if (code == CURLE_URL_MALFORMAT) return HttpErrorKind::kBadRequest;
  if (OneOf(code, {CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_CONNECT}))
    return HttpErrorKind::kConnect;
  if (code == CURLE_OPERATION_TIMEDOUT) return HttpErrorKind::kTimeout;
  if (OneOf(code, {CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_ENGINE_NOTFOUND,
                   CURLE_SSL_ENGINE_SETFAILED, CURLE_SSL_CERTPROBLEM, CURLE_SSL_CIPHER,
                   CURLE_SSL_ENGINE_INITFAILED, CURLE_SSL_CACERT_BADFILE, CURLE_SSL_SHUTDOWN_FAILED,
                   CURLE_SSL_CRL_BADFILE, CURLE_SSL_ISSUER_ERROR, CURLE_SSL_PINNEDPUBKEYNOTMATCH,
                   CURLE_SSL_INVALIDCERTSTATUS, CURLE_SSL_CLIENTCERT}))
    return HttpErrorKind::kTls;
  if (code == CURLE_FILESIZE_EXCEEDED) return HttpErrorKind::kTooLarge;
  return HttpErrorKind::kTransfer;
}

// One option; a refusal is a fault of this build of libcurl, never of the
// request, and the request must not go out without it.
template <typename Value>
void Set(CURL* easy, CURLoption option, Value value) {
  CURLcode rc = curl_easy_setopt(easy, option, value);
  if (rc != CURLE_OK)
    throw EHttpError(HttpErrorKind::kTransfer,
                     std::string("libcurl refused an option: ") + curl_easy_strerror(rc));
}

}  // namespace

// Refuses a bad request before any connection is made. The low-speed period is raised to at least
// 1 s, because libcurl takes 0 as no stall check at all. The headers come before the options,
// which register the finished list.
HttpTransfer::HttpTransfer(const HttpRequest& request, const HttpClient::Settings& settings,
                           plat::Clock& clock, const std::string& where)
    : clock_(clock),
      easy_(curl_easy_init()),
      max_response_bytes_(settings.max_response_bytes),
      connect_timeout_ms_(long(settings.connect_timeout.count())),
      low_speed_bytes_(settings.low_speed_bytes),
      low_speed_seconds_(long(std::max<int64_t>(1, settings.low_speed_period.count()))) {
  if (!easy_) throw EHttpError(HttpErrorKind::kTransfer, "libcurl cannot make a request (" + where + ")");
  if (request.method == HttpMethod::kPost) {
    // The body may come in several pieces, sent one after the other without being joined. The sum
    // of their sizes is needed beforehand for the announced length.
    body_pieces_.push_back(request.body);
    body_pieces_.insert(body_pieces_.end(), request.body_after.begin(), request.body_after.end());
    for (std::string_view piece : body_pieces_) body_size_ += piece.size();
  }
  // libcurl would guess a scheme for "host/path"; only an absolute http or
  // https address goes out.
  HttpUrlParts parts;
  if (!SplitHttpUrl(request.url, parts) || (parts.scheme != "http" && parts.scheme != "https"))
    throw EHttpError(HttpErrorKind::kBadRequest, "Not an http or https address (" + where + ")");
  SetHeaders(request, where);
  SetOptions(request, settings);
}

void HttpTransfer::SetHeaders(const HttpRequest& request, const std::string& where) {
  // An empty "Name:" entry removes a header libcurl would add on its own.
  std::vector<std::string> lines = {"Expect:"};
  bool has_content_type = false;
  for (const HttpHeader& h : request.headers) {
    // A name with a blank, a colon or a control character could change the structure of the header
    // block, so only the token characters of HTTP pass.
    if (!IsToken(h.name))
      throw EHttpError(HttpErrorKind::kBadRequest, "Header name not valid: \"" + h.name + "\" (" + where + ")");
    // The length 3 is given because the set contains a NUL, at which a plain C string would end. A
    // line break in a value would begin a header of its own.
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw EHttpError(HttpErrorKind::kBadRequest, "Header " + h.name + " holds a line break or NUL (" + where + ")");
    // The client derives the length from the body it sends; a second statement from the caller
    // could contradict it.
    if (vcl::SameText(h.name, "Content-Length") || vcl::SameText(h.name, "Transfer-Encoding"))
      throw EHttpError(HttpErrorKind::kBadRequest, "Header " + h.name + " is set by the client (" + where + ")");
    has_content_type = has_content_type || vcl::SameText(h.name, "Content-Type");
    // "Name;" is libcurl's way of sending a header with an empty value.
    lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // Without this, libcurl would label a POST body as form data. The entry removes that header when
  // the caller named no type.
  if (!has_content_type) lines.push_back("Content-Type:");
  for (const std::string& line : lines) {
    // libcurl returns the head of the list, or null with the old list intact. Ownership is
    // therefore given up only after success; a reset without the release would free the list still
    // in use.
    curl_slist* longer = curl_slist_append(header_list_.get(), line.c_str());
    if (!longer) throw EHttpError(HttpErrorKind::kTransfer, "Out of memory for the headers (" + where + ")");
    (void)header_list_.release();
    header_list_.reset(longer);
  }
}

void HttpTransfer::SetOptions(const HttpRequest& request, const HttpClient::Settings& settings) {
  CURL* easy = easy_.get();
  // libcurl copies this string, but not the header list, the error buffer or the object behind
  // `this` registered below. Those must stay in place until the transfer is over.
  Set(easy, CURLOPT_URL, request.url.c_str());
  Set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(easy, CURLOPT_NOSIGNAL, 1L);
  // An abort during name resolution leaves the resolver thread behind
  // instead of waiting for it.
  Set(easy, CURLOPT_QUICK_EXIT, 1L);
  Set(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  // A new connection for every request, closed after it.
  Set(easy, CURLOPT_FRESH_CONNECT, 1L);
  Set(easy, CURLOPT_FORBID_REUSE, 1L);
  // A redirect is handed to the caller as an ordinary answer and not followed.
  Set(easy, CURLOPT_FOLLOWLOCATION, 0L);
  Set(easy, CURLOPT_PROXY, "");
  Set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 asks for a certificate that names the host; VERIFYPEER alone checks only the
  // chain.
  Set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // This sets the lowest version accepted; newer ones can still be negotiated.
  Set(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  if (!settings.ca_file.empty()) {
    Set(easy, CURLOPT_CAINFO, settings.ca_file.c_str());
    // Clearing the directory makes ca_file take the place of the usual certificates, whereas
    // extra_ca_file below adds to them.
    Set(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (!settings.extra_ca_file.empty()) {
    // Added to the store libcurl has filled with the trusted certificates,
    // so those stay trusted.
    extra_ca_file_ = settings.extra_ca_file;
    Set(easy, CURLOPT_SSL_CTX_FUNCTION, &HttpTransfer::AddExtraCa);
    Set(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
  }
  Set(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms_);
  Set(easy, CURLOPT_LOW_SPEED_LIMIT, low_speed_bytes_);
  Set(easy, CURLOPT_LOW_SPEED_TIME, low_speed_seconds_);
  // Lets libcurl refuse an answer whose announced length is over the limit. WriteBody applies the
  // same limit to the bytes that arrive, as a length need not be announced.
  Set(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.max_response_bytes));
  if (!settings.user_agent.empty()) Set(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
  Set(easy, CURLOPT_HTTPHEADER, header_list_.get());
  if (request.method == HttpMethod::kPost) {
    Set(easy, CURLOPT_POST, 1L);
    // With the size known, libcurl announces it as Content-Length and asks ReadBody for the bytes.
    Set(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_size_));
    Set(easy, CURLOPT_READFUNCTION, &HttpTransfer::ReadBody);
    Set(easy, CURLOPT_READDATA, this);
  } else {
    Set(easy, CURLOPT_HTTPGET, 1L);
  }
  Set(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::WriteHeader);
  Set(easy, CURLOPT_HEADERDATA, this);
  Set(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::WriteBody);
  Set(easy, CURLOPT_WRITEDATA, this);
  Set(easy, CURLOPT_ERRORBUFFER, error_text_);
  if (settings.trace) {
    trace_ = settings.trace;
    Set(easy, CURLOPT_DEBUGFUNCTION, &HttpTransfer::Trace);
    Set(easy, CURLOPT_DEBUGDATA, static_cast<void*>(this));
    Set(easy, CURLOPT_VERBOSE, 1L);
  }
}

// Fills libcurl's buffer across piece borders: with room for 8 bytes and pieces of 5 and 6, the
// first call takes 5 and 3, the next the remaining 3. A return of 0 tells libcurl that the body is
// at its end.
size_t HttpTransfer::ReadBody(char* into, size_t size, size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  const size_t room = size * count;
  size_t n = 0;
  while (n < room && t->body_piece_ < t->body_pieces_.size()) {
    const std::string_view piece = t->body_pieces_[t->body_piece_];
    const size_t part = std::min(room - n, piece.size() - t->piece_offset_);
    if (part > 0) std::memcpy(into + n, piece.data() + t->piece_offset_, part);
    n += part;
    t->piece_offset_ += part;
    // An empty piece also ends up here, with nothing copied, so it is stepped over and cannot hold
    // the loop.
    if (t->piece_offset_ == piece.size()) {
      ++t->body_piece_;
      t->piece_offset_ = 0;
    }
  }
  t->body_offset_ += n;
  if (n > 0) t->last_send_ms_ = t->clock_.NowMs();
  return n;
}

size_t HttpTransfer::WriteBody(const char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  const size_t n = size * count;
  t->last_receive_ms_ = t->clock_.NowMs();
  // Written as a subtraction so that no sum can overflow. The body never grows past the limit, so
  // the difference cannot wrap.
  if (n > t->max_response_bytes_ - t->response_.body.size()) {
    // libcurl reports the early end only as a write error; the flag lets Failure name the true
    // reason.
    t->too_large_ = true;
    return 0;  // anything but n ends the transfer
  }
  t->response_.body.append(data, n);
  return n;
}

// Called once per header line. A status line starts a fresh set of headers, an indented line
// continues the value before it, and a line with a colon adds a header; the empty line at the end
// matches none of these.
size_t HttpTransfer::WriteHeader(const char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  const size_t n = size * count;
  t->last_receive_ms_ = t->clock_.NowMs();
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  HttpResponse& r = t->response_;
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim 1xx answer before it is forgotten.
    r.headers.clear();
    r.reason.clear();
    r.status = 0;
    size_t code_at = line.find(' ');
    if (code_at != std::string_view::npos) {
      std::string_view rest = line.substr(code_at + 1);
      // In "HTTP/1.1 200 OK" the rest is "200 OK": three characters give the status and the text
      // from the fifth on the reason. If no number can be read, the status stays 0.
      std::from_chars(rest.data(), rest.data() + std::min<size_t>(3, rest.size()), r.status);
      if (rest.size() > 4) r.reason = std::string(Trim(rest.substr(4)));
    }
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!r.headers.empty()) r.headers.back().value += " " + std::string(Trim(line));
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    r.headers.push_back({std::string(line.substr(0, colon)),
                         std::string(Trim(line.substr(colon + 1)))});
    t->ReserveBody(r.headers.back());
  }
  return n;
}

void HttpTransfer::ReserveBody(const HttpHeader& header) {
  if (!vcl::SameText(header.name, "Content-Length")) return;
  size_t length = 0;
  const char* end = header.value.data() + header.value.size();
  // The whole value must be a number. One too large for size_t leaves `length` at 0, so nothing is
  // reserved. The length is only a hint: WriteBody counts the real bytes.
  if (std::from_chars(header.value.data(), end, length).ptr != end) return;
  // A body grown by doubling would take up to twice its size on the way;
  // one larger than the limit fails anyway.
  if (length <= max_response_bytes_ && length > response_.body.capacity()) response_.body.reserve(length);
}

int HttpTransfer::Trace(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  // Only libcurl's own lines: headers and data may carry secrets.
  if (type != CURLINFO_TEXT) return 0;
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    static_cast<HttpTransfer*>(self)->trace_(line);
  } catch (...) {
    // A trace that fails must not end the transfer, nor leave through libcurl.
  }
  return 0;
}

// libcurl calls this while it sets up TLS, before the handshake, so the added certificates count
// for this connection.
CURLcode HttpTransfer::AddExtraCa(CURL*, void* ssl_ctx, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (X509_STORE_load_file(store, t->extra_ca_file_.c_str()) == 1) return CURLE_OK;
  // The error queue belongs to the thread, not to this transfer, so entries left there could
  // mislead later OpenSSL calls.
  ERR_clear_error();
  t->extra_ca_failed_ = true;
  return CURLE_SSL_CACERT_BADFILE;
}

// Notes the moment the connection is first seen to be ready; later calls change nothing. The time
// is that of the observation, so it is only as exact as the calls are frequent.
void HttpTransfer::NoteProgress() {
  if (connected_ms_ != 0) return;
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  // The pretransfer time stays 0 until connection and TLS handshake are done. A callback that has
  // already moved bytes proves the same.
  if (pretransfer > 0 || last_send_ms_ != 0 || last_receive_ms_ != 0) {
    connected_ms_ = clock_.NowMs();
    // A request without a body never sets the send time, so the connection time stands in and
    // LastReceiveMs has a point to count from.
    if (last_send_ms_ == 0) last_send_ms_ = connected_ms_;
  }
}

// Without a body both numbers are 0, so this holds as soon as the connection is made.
bool HttpTransfer::BodyHandedOver() const { return Connected() && body_offset_ == body_size_; }

// Gives the later of the two times, so that a long upload does not count as silence of the server.
uint64_t HttpTransfer::LastReceiveMs() const { return std::max(last_receive_ms_, last_send_ms_); }

// The flags set by the callbacks are asked first, since libcurl's code tells only that a callback
// ended the transfer. What remains is sorted by KindOf and worded by libcurl, from its detailed
// text when there is one.
EHttpError HttpTransfer::Failure(CURLcode code, const std::string& where) {
  if (too_large_ || code == CURLE_FILESIZE_EXCEEDED)
    return Error(HttpErrorKind::kTooLarge,
                 "Answer larger than " + std::to_string(max_response_bytes_) + " bytes", where);
  if (extra_ca_failed_)
    return Error(HttpErrorKind::kTls, "Cannot read the certificates of the CA file '" + extra_ca_file_ + "'", where);
  // libcurl ends both of its time-outs with this code: which one it was
  // depends on whether the connection was made.
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // Brought up to date first, because the connection may have been made since the last look, and
    // the choice between the two messages depends on it.
    NoteProgress();
    if (!Connected())
      return Error(HttpErrorKind::kTimeout,
                   "No connection within the connect time-out of " + std::to_string(connect_timeout_ms_) + " ms",
                   where);
    return Error(HttpErrorKind::kTimeout,
                 "Transfer stalled: less than " + std::to_string(low_speed_bytes_) + " byte/s for " +
                     std::to_string(low_speed_seconds_) + " s",
                 where);
  }
  return Error(KindOf(code), error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(code), where);
}

// Adds the status, 0 if no status line was read, and whatever part of the body arrived. The body
// is moved out, so this is a last step for the transfer.
EHttpError HttpTransfer::Error(HttpErrorKind kind, const std::string& text, const std::string& where) {
  EHttpError error(kind, text + " (" + where + ")", response_.status);
  if (!response_.body.empty()) error.SetPartialBody(std::move(response_.body));
  return error;
}

// For use after the transfer has ended: the status is taken from libcurl, and the response is
// moved out, so a second call would not give it again.
HttpResponse HttpTransfer::TakeResponse() {
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  response_.status = int(status);
  return std::move(response_);
}

}  // namespace net
