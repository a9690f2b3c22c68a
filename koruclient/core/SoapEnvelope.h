// The request text of a call: a SOAP 1.1 envelope, document/literal, whose
// body holds one element named for the operation in the service's
// namespace, with one child element per parameter in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace koruclient {

inline constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

struct TSoapParam {
  std::string fName;
  std::string fValue;  // the text as it goes out, before escaping
};
using TSoapParams = std::vector<TSoapParam>;

// Each element stands on a line of its own (CR LF), so the log shows one
// parameter per line. Every value goes through XmlEscape.
std::string BuildSoapEnvelope(std::string_view operation, std::string_view service_namespace,
                              const TSoapParams& params);

}  // namespace koruclient
