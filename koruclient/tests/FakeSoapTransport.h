// A transport that records every request and answers with what the test
// set, and the answer text of an operation.
#pragma once

#include <string>
#include <vector>

#include "koruclient/core/KORUSoapTransaction.h"
#include "koruclient/core/SoapTransport.h"

namespace koruclient {

class FakeSoapTransport : public ISoapTransport {
 public:
  TSoapHttpAnswer Post(const TSoapHttpRequest& request) override {
    requests.push_back(request);
    if (failure) throw ESOAPHTTPException(failure);
    return answer;
  }

  std::vector<TSoapHttpRequest> requests;
  TSoapHttpAnswer answer{200, ""};
  const char* failure = nullptr;  // raised instead of answering when set
};

// The envelope of a successful answer to `operation` whose result element
// holds `result`.
inline std::string SoapResponse(const std::string& operation, const std::string& result) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
         operation + "Response xmlns=\"" + kServiceNamespace + "\"><" + operation + "Result>" +
         result + "</" + operation + "Result></" + operation + "Response></soap:Body></soap:Envelope>";
}

}  // namespace koruclient
