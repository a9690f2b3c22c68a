/*
 * Accepts loopback connections on one thread and serves each on its own, looping through read,
 * record, script and reply. The script, the connection threads and the TLS failure count are
 * shared under mutex_. Shutdown goes from the accepting thread to the connections and ends with
 * the listening socket.
 */
#include "testing/HttpTestServer.h"

#include <utility>

#include "testing/internal/HttpExchange.h"
#include "testing/internal/LoopbackSocket.h"

namespace testing_gw {

HttpTestScript HttpRepliesInTurn(std::vector<HttpTestReply> replies) {
  struct Turns {
    explicit Turns(std::vector<HttpTestReply> all) : replies(std::move(all)) {}
    vcl::Mutex mutex;
    std::vector<HttpTestReply> replies GUARDED_BY(mutex);
    size_t next GUARDED_BY(mutex) = 0;
  };
  // std::function copies its callable, and Script() hands out a copy for each request. The shared
  // pointer makes all copies advance the same counter.
  auto turns = std::make_shared<Turns>(std::move(replies));
  return [turns](const HttpTestRequest&) {
    vcl::MutexLock lock(turns->mutex);
    if (turns->next < turns->replies.size()) return turns->replies[turns->next++];
    return HttpTestReply::Answer(503, "no scripted reply left");
  };
}

HttpTestServer::HttpTestServer(HttpTestServerOptions options)
    : options_(std::move(options)), listener_(std::make_unique<LoopbackListener>()) {
  if (options_.tls) {
    certificate_ = std::make_unique<TestCertificate>(options_.certificate);
    certificate_pem_ = certificate_->Pem();
  }
  script_ = [](const HttpTestRequest&) { return HttpTestReply::Answer(200); };
  // Started last, because Run and Serve use the certificate and the script set above.
  thread_ = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() { Stop(); }

int HttpTestServer::port() const { return listener_->port(); }

std::string HttpTestServer::Url(const std::string& path) const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
         path;
}

void HttpTestServer::SetScript(HttpTestScript script) {
  vcl::MutexLock lock(mutex_);
  script_ = std::move(script);
}

HttpTestScript HttpTestServer::Script() const {
  vcl::MutexLock lock(mutex_);
  // Returning a copy lets the script run outside the lock, so a slow one holds up neither
  // SetScript nor other connections.
  return script_;
}

void HttpTestServer::Stop() {
  // After the first Stop the thread is no longer joinable, which makes later calls, including the
  // destructor's, do nothing.
  if (!thread_.joinable()) return;
  listener_->Stop();
  thread_.join();
  // No connection is added once the accepting thread has ended; they are
  // joined outside the lock, which they take themselves.
  std::vector<std::thread> connections;
  {
    vcl::MutexLock lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
  // Closed only after the joins, since each connection takes its stop descriptor from the
  // listener.
  listener_->Close();
}

size_t HttpTestServer::TlsFailures() const {
  vcl::MutexLock lock(mutex_);
  return tls_failures_;
}

void HttpTestServer::Run() {
  BlockSigpipeInThisThread();
  for (plat::UniqueFd fd = listener_->Accept(); fd.valid(); fd = listener_->Accept()) {
    vcl::MutexLock lock(mutex_);
    connections_.emplace_back([this, client = std::move(fd)]() mutable { Serve(std::move(client)); });
  }
}

void HttpTestServer::Serve(plat::UniqueFd fd) {
  BlockSigpipeInThisThread();
  PeerConnection peer(std::move(fd), listener_->stop_fd());
  if (certificate_ && !peer.AcceptTls(certificate_->ServerContext())) {
    vcl::MutexLock lock(mutex_);
    ++tls_failures_;
    return;
  }
  // Lives across the loop, so what ReadHttpRequest leaves in it reaches the next call on this
  // connection.
  std::string pending;
  try {
    for (;;) {
      HttpTestRequest request;
      int refusal = 0;
      if (!ReadHttpRequest(peer, pending, request, refusal, options_.max_request_body,
                           options_.record_requests)) return;
      // Recorded before the completeness check, so broken and refused requests can be seen by the
      // test too.
      if (options_.record_requests) requests_.Add(request);
      if (!request.complete) {
        // Zero means there is no status to send back. Otherwise the refusal, such as 413 for too
        // long a body, is sent and the connection ends, since the rest of the request may still be
        // unread.
        if (refusal == 0) return;
        HttpTestReply refused = HttpTestReply::Answer(refusal);
        refused.close = true;
        SendHttpReply(peer, refused, kSilenceLimit);
        return;
      }
      // The script is fetched anew for each request, so SetScript also takes effect on connections
      // already open.
      if (!SendHttpReply(peer, Script()(request), kSilenceLimit)) return;
    }
  } catch (const PeerGone&) {
    // the client went away, a wait passed its limit, or Stop()
  }
}

}  // namespace testing_gw
