// What a partner's SOAP service sends the SOAP client: a service
// description or an answer. Whatever comes, reading it gives its parts or
// fails with ESoapError (ESoapFault for a fault); it never crashes, hangs
// or throws anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/SoapDescription.h"
#include "net/SoapMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks what the rest is read as.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] % 2 == 0) {
      const net::SoapDescription description = net::ReadSoapDescription(text, "fuzz");
      for (const net::SoapOperation& op : description.operations) {
        net::SoapRequestEnvelope(op, std::vector<std::string>(op.input.size(), text));
      }
    } else {
      net::SoapOperation op;
      op.name = "KESTOService";
      op.rpc = data[0] % 4 == 1;
      op.output.push_back({"Result", op.rpc ? "" : "Result", "urn:kesto"});
      net::ReadSoapAnswer(op, data[0] % 8 < 4 ? 200 : 500, "", text);
    }
  } catch (const net::ESoapError&) {
  } catch (...) {
    std::abort();
  }
  return 0;
}
