/*
 * Plays a partner's SOAP service on top of FakeSoapService, whose script is set once, to Serve. A
 * GET on any path gets the description; another request is recorded with its unescaped text and
 * answered by the current script. The test and the connection threads share wsdl_ and script_, so
 * both are used under mutex_. The operation name goes into the XML unescaped and must therefore be
 * a plain XML name.
 */
#include "testing/FakePartnerService.h"

#include <pugixml.hpp>

#include <cstring>
#include <utility>

#include "net/XmlEscape.h"

namespace testing_gw {
namespace {

// Drops a namespace prefix without copying: "soap:Body" gives a pointer to "Body" inside the same
// string, valid only as long as that string.
const char* LocalName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

// Text between elements is passed over, and a null local accepts any element. When nothing
// matches, the result is an empty node, which has no children either, so calls can be nested
// without a check at each level.
pugi::xml_node FirstElement(pugi::xml_node parent, const char* local = nullptr) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && (local == nullptr || std::strcmp(LocalName(child.name()), local) == 0))
      return child;
  }
  return {};
}

// The text of the first part of the call's operation element.
std::string RequestTextOf(const std::string& body) {
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size())) return "";
  const pugi::xml_node operation = FirstElement(FirstElement(document.document_element(), "Body"));
  std::string text;
  // Plain text and CDATA sections are separate nodes, so their values are joined: "a" followed by
  // a CDATA section "b" gives "ab". A child element has an empty value and adds nothing.
  for (pugi::xml_node child : FirstElement(operation).children()) text += child.value();
  return text;
}

}  // namespace

FakePartnerService::FakePartnerService(FakePartnerOptions options) : options_(std::move(options)) {
  service_.SetScript([this](const SoapTestCall& call) { return Serve(call); });
}

std::string FakePartnerService::Wsdl() const {
  const std::string& op = options_.operation;
  const std::string ns = net::XmlEscape(options_.namespace_uri);
  const std::string body = "<soap:body use=\"encoded\" namespace=\"" + ns +
                           "\" encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<definitions name=\"PartnerService\" targetNamespace=\"" + ns + "\" xmlns:tns=\"" + ns + "\"\n"
         " xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n"
         " xmlns=\"http://schemas.xmlsoap.org/wsdl/\">\n"
         " <message name=\"" + op + "Request\"><part name=\"Request\" type=\"xsd:string\"/></message>\n"
         " <message name=\"" + op + "Response\"><part name=\"Result\" type=\"xsd:string\"/></message>\n"
         " <portType name=\"PartnerPortType\"><operation name=\"" + op + "\">"
         "<input message=\"tns:" + op + "Request\"/><output message=\"tns:" + op + "Response\"/></operation></portType>\n"
         " <binding name=\"PartnerBinding\" type=\"tns:PartnerPortType\">"
         "<soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n"
         "  <operation name=\"" + op + "\"><soap:operation soapAction=\"" + ns + "#" + op + "\"/>"
         "<input>" + body + "</input><output>" + body + "</output></operation>\n"
         " </binding>\n"
         " <service name=\"PartnerService\"><port name=\"PartnerPort\" binding=\"tns:PartnerBinding\">"
         "<soap:address location=\"" + net::XmlEscape(ServiceUrl()) + "\"/></port></service>\n"
         "</definitions>\n";
}

void FakePartnerService::SetWsdl(HttpTestReply reply) {
  vcl::MutexLock lock(mutex_);
  wsdl_ = std::make_unique<HttpTestReply>(std::move(reply));
}

// The text is escaped, so an XML document given as the result, such as "<a/>", travels as
// "&lt;a/&gt;" and reaches the client as one string, not as child elements.
HttpTestReply FakePartnerService::Answer(const std::string& text) const {
  const std::string& op = options_.operation;
  return SoapEnvelopeReply("<m:" + op + "Response xmlns:m=\"" + net::XmlEscape(options_.namespace_uri) +
                           "\"><Result>" + net::XmlEscape(text) + "</Result></m:" + op + "Response>");
}

void FakePartnerService::SetScript(PartnerScript script) {
  vcl::MutexLock lock(mutex_);
  script_ = std::move(script);
}

void FakePartnerService::SetReplies(std::vector<HttpTestReply> replies) {
  HttpTestScript in_turn = HttpRepliesInTurn(std::move(replies));
  SetScript([in_turn](const PartnerCall& call) { return in_turn(call.soap.request); });
}

size_t FakePartnerService::WsdlRequests() const {
  size_t count = 0;
  // Serve picks the description by the same test on the method, so this count matches what it
  // served.
  for (const SoapTestCall& call : service_.Calls()) count += call.request.method == "GET" ? 1 : 0;
  return count;
}

HttpTestReply FakePartnerService::Serve(const SoapTestCall& call) {
  PartnerScript script;
  {
    // The lock covers only the choice of the answer. The script is copied out and run after the
    // release, so a slow script does not block other connections, and a script may itself call
    // SetScript.
    vcl::MutexLock lock(mutex_);
    if (call.request.method == "GET") {
      return wsdl_ ? *wsdl_ : HttpTestReply::Answer(200, Wsdl(), {{"Content-Type", "text/xml; charset=utf-8"}});
    }
    script = script_;
  }
  PartnerCall partner_call{RequestTextOf(call.body), call};
  // Recorded before the script runs, so WaitForCalls can return while the answer is still being
  // made.
  calls_.Add(partner_call);
  if (!script) return SoapFaultReply("Server", "No answer scripted");
  return script(partner_call);
}

}  // namespace testing_gw
