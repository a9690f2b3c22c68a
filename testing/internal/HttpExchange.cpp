#include "testing/internal/HttpExchange.h"

#include <charconv>

#include "vcl/StrConv.h"

namespace testing_gw {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Request line and header lines of `head` (without its blank line);
// false when there is no request line of three parts.
bool ParseHead(std::string_view head, HttpTestRequest& request) {
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t first = line.find(' ');
  size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  request.version = line.substr(second + 1);
  while (eol != std::string_view::npos) {
    head.remove_prefix(eol + 2);
    eol = head.find("\r\n");
    line = head.substr(0, eol);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      request.headers.push_back({std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1)))});
  }
  return true;
}

// The body length the head announces; -1 when it is not a number.
long long ContentLength(const HttpTestRequest& request) {
  if (!request.HasHeader("Content-Length")) return 0;
  std::string text = request.Header("Content-Length");
  long long length = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  return ec == std::errc() && end == text.data() + text.size() ? length : -1;
}

const char* UsualReason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string Head(const HttpTestReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? UsualReason(reply.status) : reply.reason) + "\r\n";
  for (const HttpTestHeader& h : reply.headers) head += h.name + ": " + h.value + "\r\n";
  if (!net::FindHeader(reply.headers, "Content-Length"))
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  if (reply.close) head += "Connection: close\r\n";
  return head + "\r\n";
}

// Receives until `pending` holds `size` bytes; on the end of the
// connection the caller's request is left incomplete.
void ReceiveAtLeast(PeerConnection& peer, std::string& pending, size_t size) {
  while (pending.size() < size) peer.ReceiveSome(pending);
}

void ContinueIfAsked(PeerConnection& peer, const HttpTestRequest& request, bool body_to_come) {
  if (body_to_come && vcl::SameText(request.Header("Expect"), "100-continue"))
    peer.Send("HTTP/1.1 100 Continue\r\n\r\n");
}

// Reads the rest of a request of `total` bytes, which begins `pending`,
// dropping it as it comes: a benchmark's site, whose bodies of hundreds of
// megabytes would otherwise cost it fresh memory for each. Keeps in
// `pending` the bytes after the request.
bool DropBody(PeerConnection& peer, std::string& pending, HttpTestRequest& request, size_t total) {
  size_t left = total;  // of this request, in `pending` and still to come
  try {
    ContinueIfAsked(peer, request, pending.size() < total);
    while (pending.size() < left) {
      left -= pending.size();
      pending.clear();
      peer.ReceiveSome(pending);
    }
  } catch (const PeerGone&) {
    pending.clear();
    return true;  // incomplete
  }
  pending.erase(0, left);
  request.complete = true;
  return true;
}

}  // namespace

std::string HttpTestRequest::Header(std::string_view name) const {
  const HttpTestHeader* found = net::FindHeader(headers, name);
  return found ? found->value : "";
}

bool HttpTestRequest::HasHeader(std::string_view name) const {
  return net::FindHeader(headers, name) != nullptr;
}

bool ReadHttpRequest(PeerConnection& peer, std::string& pending, HttpTestRequest& request,
                     int& refusal, size_t max_body, bool keep_bytes) {
  request = HttpTestRequest{};
  request.tls = peer.IsTls();
  refusal = 0;
  // What came of a request the server ends here, incomplete.
  auto cut_short = [&](size_t head_size) {
    request.raw = std::move(pending);
    pending.clear();
    if (request.raw.size() > head_size) request.body = request.raw.substr(head_size);
    return true;
  };
  size_t head_end = std::string::npos;
  try {
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (pending.size() > kMaxRequestHead) {
        refusal = 431;
        return cut_short(pending.size());
      }
      peer.ReceiveSome(pending);
    }
  } catch (const PeerGone&) {
    return pending.empty() ? false : cut_short(pending.size());
  }
  const size_t head_size = head_end + 4;
  if (!ParseHead(std::string_view(pending).substr(0, head_end), request)) refusal = 400;
  const long long length = refusal ? 0 : ContentLength(request);
  if (length < 0) refusal = 400;
  if (length > (long long)max_body) refusal = 413;
  if (request.HasHeader("Transfer-Encoding")) refusal = 501;
  if (refusal) return cut_short(head_size);
  const size_t total = head_size + size_t(length);
  if (!keep_bytes) return DropBody(peer, pending, request, total);
  pending.reserve(total);  // a large body is not copied each time the buffer grows
  try {
    ContinueIfAsked(peer, request, pending.size() < total);
    ReceiveAtLeast(peer, pending, total);
  } catch (const PeerGone&) {
    return cut_short(head_size);
  }
  request.complete = true;
  if (pending.size() == total) {  // the usual case: nothing of a next request came yet
    request.raw = std::move(pending);
    pending = std::string();
  } else {
    request.raw = pending.substr(0, total);
    pending.erase(0, total);
  }
  request.body = request.raw.substr(head_size, size_t(length));
  return true;
}

bool SendHttpReply(PeerConnection& peer, const HttpTestReply& reply,
                   std::chrono::milliseconds silence_limit) {
  using Kind = HttpTestReply::Kind;
  switch (reply.kind) {
    case Kind::kAnswer:
      // Head and body go out as one stream without being copied together;
      // a head held back for a body that never comes would wait.
      if (reply.body.empty()) {
        peer.Send(Head(reply));
      } else {
        peer.Send(Head(reply), PeerConnection::kMoreFollows);
        peer.Send(reply.body);
      }
      return !reply.close;
    case Kind::kSilence:
      for (std::string ignored;; ignored.clear()) peer.ReceiveSome(ignored, silence_limit);
    case Kind::kCloseMidBody:
      peer.Send(Head(reply) + reply.body.substr(0, reply.body_bytes_sent));
      peer.Close();
      return false;
    case Kind::kDrip:
      peer.Send(Head(reply));
      for (char c : reply.body) {
        peer.Pause(reply.drip_pause);
        peer.Send(std::string_view(&c, 1));
      }
      return !reply.close;
    case Kind::kRaw:
      peer.Send(reply.raw);
      peer.Close();
      return false;
  }
  return false;
}

HttpTestReply HttpTestReply::Answer(int status, std::string body, std::vector<HttpTestHeader> headers) {
  HttpTestReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

HttpTestReply HttpTestReply::Silence() {
  HttpTestReply reply;
  reply.kind = Kind::kSilence;
  return reply;
}

HttpTestReply HttpTestReply::CloseMidBody(int status, std::string body, size_t bytes_sent) {
  HttpTestReply reply = Answer(status, std::move(body));
  reply.kind = Kind::kCloseMidBody;
  reply.body_bytes_sent = bytes_sent;
  return reply;
}

HttpTestReply HttpTestReply::Drip(int status, std::string body, std::chrono::milliseconds pause) {
  HttpTestReply reply = Answer(status, std::move(body));
  reply.kind = Kind::kDrip;
  reply.drip_pause = pause;
  return reply;
}

HttpTestReply HttpTestReply::Raw(std::string bytes) {
  HttpTestReply reply;
  reply.kind = Kind::kRaw;
  reply.raw = std::move(bytes);
  return reply;
}

}  // namespace testing_gw
