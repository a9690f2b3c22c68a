/*
 * Sends one SOAP request as an HTTP POST and hands back the status and body without judging the
 * status. Each call builds its own HTTP client from the request's settings, so calls share only
 * the clock and the CA file path. Failures of the HTTP client are rethrown as ESOAPHTTPException
 * with the URL and action added.
 */
#include "koruclient/core/HttpReqResp.h"

#include "koruclient/core/ServiceUrl.h"
#include "net/HttpClient.h"

namespace koruclient {

namespace {

std::chrono::milliseconds OrDefault(uint32_t ms, std::chrono::milliseconds fallback) {
  return ms != 0 ? std::chrono::milliseconds(ms) : fallback;
}

// The SOAPAction header's value as sent, for the error text.
std::string ActionOf(const TSoapHttpRequest& request) {
  for (const auto& [name, value] : request.fHeaders) {
    if (name == "SOAPAction") return value;
  }
  return "";
}

}  // namespace

THTTPReqResp::THTTPReqResp(plat::Clock& clock) : fClock(clock) {}

TSoapHttpAnswer THTTPReqResp::Post(const TSoapHttpRequest& request) {
  try {
    net::HttpClient http(fClock);
    http.SetUserAgent(request.fUserAgent);
    http.SetExtraCaFile(fExtraCaFile);
    http.SetConnectTimeout(OrDefault(request.fTimeouts.fConnectTimeout, kDefaultConnectTimeout));
    http.SetSendTimeout(OrDefault(request.fTimeouts.fSendTimeout, kDefaultSendTimeout));
    http.SetReceiveTimeout(OrDefault(request.fTimeouts.fReceiveTimeout, kDefaultReceiveTimeout));
    // Zero leaves the client's own limit in place.
    if (request.fMaxAnswerBytes != 0) http.SetMaxResponseBytes(request.fMaxAnswerBytes);
    // The request accepts the one kind of answer a SOAP service gives.
    net::HttpRequest post{net::HttpMethod::kPost, request.fUrl, {{"Accept", "text/xml"}}, request.fBody, {}};
    for (const auto& [name, value] : request.fHeaders) post.headers.push_back({name, value});
    net::HttpResponse answer = http.Send(post);
    return TSoapHttpAnswer{answer.status, std::move(answer.body)};
  } catch (const net::EHttpError& e) {
    // The action is the header value as the caller set it, so quotes around it show up in the
    // message; exceptions other than EHttpError pass through unchanged.
    throw ESOAPHTTPException(std::string(e.what()) + " - URL:" + request.fUrl +
                             " - SOAPAction:" + ActionOf(request));
  }
}

}  // namespace koruclient
