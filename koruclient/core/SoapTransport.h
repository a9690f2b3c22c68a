// What the SOAP binding needs of HTTP: one POST of a request text and the
// status and body of the answer. The HTTP client stands behind this
// interface; tests put a recording fake there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "koruclient/core/SoapTimeouts.h"

namespace koruclient {

struct TSoapHttpRequest {
  std::string fUrl;        // http or https, checked by ParseServiceUrl
  std::string fUserAgent;  // "KoruClient SOAP 1.0.0.56"
  // Sent as they stand, in this order: "SOAPAction" with its value in
  // double quotes, then "Content-Type" "text/xml".
  std::vector<std::pair<std::string, std::string>> fHeaders;
  std::string fBody;  // UTF-8
  TSoapTimeouts fTimeouts;  // 0: the transport's own bounded default
  // The transport stops reading an answer beyond this many bytes and fails.
  size_t fMaxAnswerBytes = 0;
};

struct TSoapHttpAnswer {
  int fStatus = 0;    // the HTTP status
  std::string fBody;  // as received
};

class ISoapTransport {
 public:
  virtual ~ISoapTransport() = default;

  // Sends `request` once as an HTTP POST and returns the answer, whatever
  // its status. Never sends again on its own (an authorisation must not
  // reach the service twice) and always checks the server's certificate
  // for https. Raises ESOAPHTTPException (ServiceUrl.h) when there is no
  // answer: no connection, a time-out, a refused certificate, a send or
  // read failure, an answer beyond fMaxAnswerBytes; the message names the
  // failure and the URL, never the request's body.
  virtual TSoapHttpAnswer Post(const TSoapHttpRequest& request) = 0;
};

}  // namespace koruclient
