// The library's HTTP transport: one POST per call over the HTTP client
// (net/HttpClient.h), which connects anew for every request, never sends a
// request twice and always checks the server's certificate. The request
// says "Accept: text/xml", then carries the caller's headers.
//
// The request's time-outs (the process-wide ones, from the registry) map to
// the client's: connect to its connect time-out (name resolution, TCP and
// TLS), send to the time-out while the body goes out, receive to the
// longest wait for an answer byte. A time-out of 0 stands for the system's
// default, given below.
#pragma once

#include <chrono>
#include <string>

#include "koruclient/core/SoapTransport.h"
#include "platform/clock.h"

namespace koruclient {

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{60000};
inline constexpr std::chrono::milliseconds kDefaultSendTimeout{30000};
inline constexpr std::chrono::milliseconds kDefaultReceiveTimeout{30000};

class THTTPReqResp : public ISoapTransport {
 public:
  // The send and receive time-outs are measured on `clock`.
  explicit THTTPReqResp(plat::Clock& clock = plat::SystemClock());

  // A PEM file of certificates trusted besides the system's; "" for none.
  void SetExtraCaFile(const std::string& path) { fExtraCaFile = path; }

  // Raises ESOAPHTTPException "<failure> - URL:<url> - SOAPAction:<action>"
  // when no complete answer came.
  TSoapHttpAnswer Post(const TSoapHttpRequest& request) override;

 private:
  plat::Clock& fClock;
  std::string fExtraCaFile;
};

}  // namespace koruclient
