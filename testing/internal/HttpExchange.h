// Reading a request and writing a scripted reply on one connection of the
// HTTP test server.
#pragma once

#include <string>

#include "testing/HttpTestServer.h"
#include "testing/internal/LoopbackSocket.h"

namespace testing_gw {

inline constexpr size_t kMaxRequestHead = 64 * 1024;

// Reads the next request; `pending` holds bytes that came after the
// request before it and keeps those after this one. Returns false when the
// connection ended before a byte of a request came. A request cut short
// comes back with complete == false. So does one the server will not read,
// with `refusal` set to the status to answer: 431 (head over 64 KiB), 400
// (no request line or a bad Content-Length), 413 (body over max_body
// bytes), 501 (Transfer-Encoding). Without `keep_bytes` the request comes
// without `raw` and `body`: the body is read and dropped as it comes, its
// size in the Content-Length header.
bool ReadHttpRequest(PeerConnection& peer, std::string& pending, HttpTestRequest& request,
                     int& refusal, size_t max_body, bool keep_bytes = true);

// Carries out `reply`; false when the connection is over afterwards.
// PeerGone when the client goes or Stop() comes during it.
bool SendHttpReply(PeerConnection& peer, const HttpTestReply& reply,
                   std::chrono::milliseconds silence_limit);

}  // namespace testing_gw
