/*
 * Writes the request envelope of a SOAP 1.1 call and reads the answer to it, both guided by the
 * SoapOperation taken from the service description. The operation's style decides the shape in
 * both directions: rpc puts the parts inside one wrapper element, document style puts them
 * directly into the Body. Nothing is kept between the two calls, so the caller passes the same
 * operation to both. Failures are raised as ESoapFault when the service reports one, else as
 * ESoapError.
 */
#include "net/SoapMessages.h"

#include <pugixml.hpp>

#include <sstream>

#include "net/XmlEscape.h"
#include "net/internal/XmlNames.h"

namespace net {

namespace {

using internal::ChildElement;
using internal::IsElement;
using internal::LocalName;

constexpr char kEnvelope[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kEncoding[] = "http://schemas.xmlsoap.org/soap/encoding/";

// The namespace is declared as the default on the element itself, so the name needs no prefix and
// nothing has to be declared further out.
std::string Element(const std::string& name, const std::string& ns, const std::string& text) {
  const std::string open = ns.empty() ? name : name + " xmlns=\"" + XmlEscape(ns) + "\"";
  return "<" + open + ">" + XmlEscape(text) + "</" + name + ">";
}

// The element's content: its child elements as written, or its text.
std::string ContentOf(pugi::xml_node node) {
  // Both forms are gathered in one pass: text and CDATA pieces are joined, since a comment or a
  // CDATA section can split one value into several nodes.
  bool elements = false;
  std::string text;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element) elements = true;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  if (!elements) return text;
  // With at least one child element, all children are printed, text between them included. The raw
  // format adds no indentation or line breaks to the result.
  std::ostringstream out;
  for (pugi::xml_node child : node.children()) child.print(out, "", pugi::format_raw);
  return out.str();
}

[[noreturn]] void Unreadable(const std::string& what) {
  throw ESoapError("The service's answer " + what);
}

}  // namespace

std::string SoapRequestEnvelope(const SoapOperation& operation, std::span<const std::string> args) {
  // The loop below pairs args[i] with input[i], so unequal counts would read past the end or drop
  // a part.
  if (args.size() != operation.input.size()) {
    throw ESoapError("Operation " + operation.name + " takes " + std::to_string(operation.input.size()) +
                     " parts, " + std::to_string(args.size()) + " given");
  }
  std::string body;
  for (size_t i = 0; i < args.size(); ++i) {
    const SoapPart& part = operation.input[i];
    // Under rpc a part goes by its own name even if it declares an element; in document style the
    // declared element is used when there is one.
    body += operation.rpc || part.element.empty() ? Element(part.name, "", args[i])
                                                  : Element(part.element, part.element_namespace, args[i]);
  }
  // The wrapper uses the prefix "m" rather than a default namespace, because the part elements
  // inside have no prefix and would otherwise inherit its namespace.
  if (operation.rpc) {
    std::string open = "m:" + operation.name + " xmlns:m=\"" + XmlEscape(operation.namespace_uri) + "\"";
    if (operation.encoded) open += std::string(" soap:encodingStyle=\"") + kEncoding + "\"";
    body = "<" + open + ">" + body + "</m:" + operation.name + ">";
  }
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + "<soap:Envelope xmlns:soap=\"" + kEnvelope +
         "\"><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

std::string ReadSoapAnswer(const SoapOperation& operation, int status, std::string_view reason,
                           std::string_view body) {
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed = xml.load_buffer(body.data(), body.size());
  const pugi::xml_node envelope = xml.document_element();
  const pugi::xml_node soap_body = ChildElement(envelope, kEnvelope, "Body");
  const pugi::xml_node fault = ChildElement(soap_body, kEnvelope, "Fault");
  // Faults are looked for before the status is judged, since SOAP 1.1 services send them with HTTP
  // 500 and the status alone would hide the reason.
  if (parsed && IsElement(envelope, kEnvelope, "Envelope") && fault) {
    throw ESoapFault(fault.child("faultcode").text().get(), fault.child("faultstring").text().get());
  }
  // This comes before the checks on the content, so that an HTML error page is reported by its
  // status and not as unreadable XML.
  if (status != 200) throw ESoapError("The service answered HTTP " + std::to_string(status) + " " + std::string(reason));
  if (!parsed) {
    Unreadable("is not XML: " + std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
  }
  if (!IsElement(envelope, kEnvelope, "Envelope")) Unreadable("is not a SOAP envelope");
  if (!soap_body) Unreadable("has no Body");
  if (operation.output.empty()) return "";
  const SoapPart& part = operation.output.front();
  // The description names the element exactly, so it is looked up by namespace and name, and no
  // other element is accepted in its place.
  if (!operation.rpc && !part.element.empty()) {
    const pugi::xml_node element = ChildElement(soap_body, part.element_namespace, part.element);
    if (!element) Unreadable("has no element " + part.element);
    return ContentOf(element);
  }
  // For rpc the first element in the Body is taken as the wrapper whatever its name; for a
  // document part declared by type the Body itself holds the values.
  const pugi::xml_node holder = operation.rpc ? soap_body.find_child([](pugi::xml_node n) {
    return n.type() == pugi::node_element;
  }) : soap_body;
  if (!holder) Unreadable("has no result of " + operation.name);
  // Services name the result accessor freely ("return", "Result", ...):
  // the part's name when it is there, else the first element.
  pugi::xml_node value;
  for (pugi::xml_node child : holder.children()) {
    if (child.type() != pugi::node_element) continue;
    // The first element is kept as the fallback, and a later one with the part's name replaces it:
    // for the part "return", the children "Code" and "return" give the second.
    if (!value) value = child;
    if (LocalName(child.name()) == part.name) {
      value = child;
      break;
    }
  }
  if (!value) Unreadable("has no part " + part.name + " of " + operation.name);
  return ContentOf(value);
}

}  // namespace net
