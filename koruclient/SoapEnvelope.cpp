/*
 * Turns an operation name, a namespace and a list of named values into the text of one SOAP
 * request. All values are checked before the first piece is written, so a refused value leaves no
 * half-built envelope.
 */
#include "koruclient/SoapEnvelope.h"

#include "koruclient/XmlEscape.h"
#include "vcl/Format.h"

namespace koruclient {

namespace {

// A strict reader rejects the whole request for one such character, so no
// value goes out with one.
void RefuseUnwritable(const TSoapParams& params) {
  for (const TSoapParam& param : params) {
    const int32_t code = XmlForbiddenChar(param.fValue);
    // A negative code means nothing forbidden was found; a character with code 1 is reported as
    // U+0001.
    if (code >= 0)
      throw ESoapValueRefused(vcl::Format("Invalid XML character in %s : U+%.4x", {param.fName, code}));
  }
}

}  // namespace

std::string BuildSoapEnvelope(std::string_view operation, std::string_view service_namespace,
                              const TSoapParams& params) {
  RefuseUnwritable(params);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  xml += "<soap:Envelope xmlns:soap=\"";
  xml += kSoapEnvelopeNamespace;
  xml += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n";
  xml += "<soap:Body>\r\n";
  xml += "<" + std::string(operation) + " xmlns=\"" + XmlEscape(service_namespace) + "\">\r\n";
  // The parameters go out in list order, so the caller must fill the list in the order the service
  // takes them.
  for (const TSoapParam& param : params) {
    xml += "<" + param.fName + ">" + XmlEscape(param.fValue) + "</" + param.fName + ">\r\n";
  }
  xml += "</" + std::string(operation) + ">\r\n";
  xml += "</soap:Body>\r\n";
  xml += "</soap:Envelope>\r\n";
  return xml;
}

}  // namespace koruclient
