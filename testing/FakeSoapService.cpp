/*
 * Adds a SOAP layer to HttpTestServer: it builds envelope and fault replies and reads HTTP
 * requests as SoapTestCalls. No parsed call is kept here; a request is parsed when a script is run
 * for it, and again whenever Calls() is asked. SetReplies hands its replies to the server without
 * parsing the requests.
 */
#include "testing/FakeSoapService.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>
#include <utility>

namespace testing_gw {
namespace {

const char kXmlType[] = "text/xml; charset=utf-8";

// Returns a std::string so that the callers' == and != compare characters; between two char
// pointers they would compare addresses.
std::string LocalName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

pugi::xml_node ChildByLocalName(pugi::xml_node parent, const std::string& name) {
  for (pugi::xml_node child : parent.children())
    if (child.type() == pugi::node_element && LocalName(child.name()) == name) return child;
  return pugi::xml_node();
}

std::string OperationOf(const std::string& body) {
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size())) return "";
  pugi::xml_node envelope = document.document_element();
  // Only the local name is compared, so an Envelope with any prefix or namespace is accepted, not
  // just one of SOAP 1.1.
  if (LocalName(envelope.name()) != "Envelope") return "";
  pugi::xml_node soap_body = ChildByLocalName(envelope, "Body");
  // Without a Body the node is empty and has no children, so the loop does not run and the result
  // is "".
  for (pugi::xml_node child : soap_body.children())
    if (child.type() == pugi::node_element) return LocalName(child.name());
  return "";
}

HttpTestReply XmlReply(int status, std::string document) {
  return HttpTestReply::Answer(status, std::move(document), {{"Content-Type", kXmlType}});
}

}  // namespace

SoapTestCall ReadSoapCall(const HttpTestRequest& request) {
  SoapTestCall call;
  call.path = request.target;
  // Presence is kept apart from the text, since a SOAPAction header may be sent with an empty
  // value, which is not the same as no header.
  call.has_soap_action = request.HasHeader("SOAPAction");
  call.soap_action = request.Header("SOAPAction");
  call.content_type = request.Header("Content-Type");
  call.body = request.body;
  call.operation = OperationOf(request.body);
  call.request = request;
  return call;
}

HttpTestReply SoapEnvelopeReply(const std::string& body_content) {
  // The first literal is made a std::string because two char arrays cannot be joined with +.
  // body_content goes in as it is, so markup that is not well formed makes the whole reply so.
  return XmlReply(200, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
                           "<soap:Envelope xmlns:soap=\"" + kSoapEnvelopeNamespace +
                           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
                           body_content + "</soap:Body></soap:Envelope>");
}

HttpTestReply SoapFaultReply(const std::string& code, const std::string& text) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node envelope = document.append_child("soap:Envelope");
  envelope.append_attribute("xmlns:soap") = kSoapEnvelopeNamespace;
  pugi::xml_node fault = envelope.append_child("soap:Body").append_child("soap:Fault");
  // pugixml copies the text it is given, so the temporary string may end with this statement.
  fault.append_child("faultcode").text() = ("soap:" + code).c_str();
  fault.append_child("faultstring").text() = text.c_str();
  std::ostringstream out;
  // Saving does the escaping: a "<" in the fault text is written as "&lt;". The raw format adds no
  // indentation or line breaks.
  document.save(out, "", pugi::format_raw);
  return XmlReply(500, out.str());
}

FakeSoapService::FakeSoapService(HttpTestServerOptions options) : server_(std::move(options)) {
  SetScript([](const SoapTestCall&) { return SoapFaultReply("Server", "No answer scripted"); });
}

void FakeSoapService::SetScript(SoapTestScript script) {
  server_.SetScript([script = std::move(script)](const HttpTestRequest& request) {
    return script(ReadSoapCall(request));
  });
}

void FakeSoapService::SetReplies(std::vector<HttpTestReply> replies) {
  server_.SetScript(HttpRepliesInTurn(std::move(replies)));
}

bool FakeSoapService::WaitForCalls(size_t count, std::chrono::milliseconds timeout) {
  return server_.WaitForRequests(count, timeout);
}

std::vector<SoapTestCall> FakeSoapService::Calls() const {
  std::vector<SoapTestCall> calls;
  for (const HttpTestRequest& request : server_.Requests()) calls.push_back(ReadSoapCall(request));
  return calls;
}

}  // namespace testing_gw
