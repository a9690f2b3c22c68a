/*
 * Writes the request text of one call by plain string joining, with no XML library to check the
 * outcome.
 */
#include "koruclient/core/SoapEnvelope.h"

#include "net/XmlEscape.h"

namespace koruclient {

std::string BuildSoapEnvelope(std::string_view operation, std::string_view service_namespace,
                              const TSoapParams& params) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  xml += "<soap:Envelope xmlns:soap=\"";
  xml += kSoapEnvelopeNamespace;
  xml += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n";
  xml += "<soap:Body>\r\n";
  // The default namespace set here also covers the parameter elements, which carry no prefix.
  // Operation and parameter names are written unescaped, so they must be valid XML names.
  xml += "<" + std::string(operation) + " xmlns=\"" + net::XmlEscape(service_namespace) + "\">\r\n";
  for (const TSoapParam& param : params) {
    xml += "<" + param.fName + ">" + net::XmlEscape(param.fValue) + "</" + param.fName + ">\r\n";
  }
  xml += "</" + std::string(operation) + ">\r\n";
  xml += "</soap:Body>\r\n";
  xml += "</soap:Envelope>\r\n";
  return xml;
}

}  // namespace koruclient
