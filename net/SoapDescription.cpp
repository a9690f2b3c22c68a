/*
 * Turns a WSDL document into the address and operations a SOAP client needs. ReadSoapDescription
 * parses the text, then follows the references from service port to binding, from binding to port
 * type, and from each bound operation to its messages. The Reader holds the root element and
 * resolves those references by name; a broken one ends in Reader::Fail, so a caller gets a
 * complete description or an exception. Find later looks up an operation in the result.
 */
#include "net/SoapDescription.h"

#include <pugixml.hpp>

#include "net/internal/XmlNames.h"
#include "vcl/StrConv.h"

namespace net {

namespace {

using internal::ChildElement;
using internal::IsElement;
using internal::LocalName;
using internal::NamespaceOf;

// Namespace names are identifiers compared as text, never fetched, so they must match the
// document's declarations character for character.
constexpr char kWsdl[] = "http://schemas.xmlsoap.org/wsdl/";
constexpr char kWsdlSoap[] = "http://schemas.xmlsoap.org/wsdl/soap/";

// Looks things up below one root element. It owns neither the XML tree nor the text of `where`, so
// both must outlive it.
class Reader {
 public:
  Reader(pugi::xml_node root, std::string_view where) : root_(root), where_(where) {}

  // `what` continues the sentence, so it starts with a verb, such as "has no binding X for its
  // port".
  [[noreturn]] void Fail(const std::string& what) const {
    throw ESoapError("The service description at " + std::string(where_) + " " + what);
  }

  // The child `local` of the definitions whose name is `name`'s local part.
  pugi::xml_node Named(const char* local, std::string_view name) const {
    // Only direct children of the root are searched and the first match wins. The reference loses
    // its prefix first: "tns:GetRate" finds the child whose name is "GetRate". Without a match the
    // result is an empty node, which callers test.
    for (pugi::xml_node child : root_.children()) {
      if (IsElement(child, kWsdl, local) && child.attribute("name").value() == LocalName(name)) return child;
    }
    return {};
  }

  // Lists the parts of the message that an input or output element of a port type operation refers
  // to, in document order. SoapRequestEnvelope pairs its arguments with the parts by position, so
  // this order must be kept.
  std::vector<SoapPart> Parts(pugi::xml_node io, const std::string& operation) const {
    std::vector<SoapPart> parts;
    // An operation may lack an input or an output; that means no parts, while a reference to an
    // absent message is an error.
    if (!io) return parts;
    const std::string message_name = io.attribute("message").value();
    const pugi::xml_node message = Named("message", message_name);
    if (!message) Fail("has no message " + message_name + " for operation " + operation);
    for (pugi::xml_node part : message.children()) {
      if (!IsElement(part, kWsdl, "part")) continue;
      SoapPart p;
      p.name = part.attribute("name").value();
      const std::string element = part.attribute("element").value();
      if (!element.empty()) {
        p.element = std::string(LocalName(element));
        // The prefix is resolved from the part itself, because a namespace declaration may stand
        // on the part or on any element around it.
        p.element_namespace = NamespaceOf(part, element);
      }
      parts.push_back(std::move(p));
    }
    return parts;
  }

 private:
  pugi::xml_node root_;
  std::string_view where_;
};

}  // namespace

// The pointer leads into `operations` and is valid only while that vector is unchanged. With names
// differing only in case, the first one wins.
const SoapOperation* SoapDescription::Find(std::string_view name) const {
  for (const SoapOperation& operation : operations) {
    if (vcl::SameText(operation.name, name)) return &operation;
  }
  return nullptr;
}

SoapDescription ReadSoapDescription(std::string_view document, std::string_view where) {
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed = xml.load_buffer(document.data(), document.size());
  const pugi::xml_node root = xml.document_element();
  // Made before the parse result is checked so that Fail can word that error too; the root may
  // still be an empty node here.
  const Reader reader(root, where);
  if (!parsed) {
    reader.Fail("is not XML: " + std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
  }
  if (!IsElement(root, kWsdl, "definitions"))
    reader.Fail("is not a WSDL document (its root element is <" + std::string(root.name()) + ">)");

  SoapDescription description;
  std::string binding_name;
  for (pugi::xml_node service : root.children()) {
    // Once an address is found, the remaining services are passed over. A service whose ports give
    // none leaves the search open for the next.
    if (!IsElement(service, kWsdl, "service") || !description.address.empty()) continue;
    for (pugi::xml_node port : service.children()) {
      const pugi::xml_node address = ChildElement(port, kWsdlSoap, "address");
      // A port without a SOAP 1.1 address, for instance one for plain HTTP, is skipped. The
      // binding name is taken from the same port as the address, so the two belong together.
      if (!IsElement(port, kWsdl, "port") || !address) continue;
      description.address = address.attribute("location").value();
      binding_name = port.attribute("binding").value();
      break;
    }
  }
  if (description.address.empty()) reader.Fail("names no SOAP service address");
  const pugi::xml_node binding = reader.Named("binding", binding_name);
  if (!binding) reader.Fail("has no binding " + binding_name + " for its port");
  const std::string port_type_name = binding.attribute("type").value();
  const pugi::xml_node port_type = reader.Named("portType", port_type_name);
  if (!port_type) reader.Fail("has no port type " + port_type_name);

  const std::string target = root.attribute("targetNamespace").value();
  // pugixml gives an empty text for an attribute of an absent node, so a missing element and a
  // missing style both end in the default below.
  std::string default_style = ChildElement(binding, kWsdlSoap, "binding").attribute("style").value();
  if (default_style.empty()) default_style = "document";
  for (pugi::xml_node bound : binding.children()) {
    if (!IsElement(bound, kWsdl, "operation")) continue;
    SoapOperation operation;
    operation.name = bound.attribute("name").value();
    const pugi::xml_node soap = ChildElement(bound, kWsdlSoap, "operation");
    operation.soap_action = soap.attribute("soapAction").value();
    const std::string style = soap.attribute("style").value();
    // The operation's own style goes before the binding's: with no style here and "rpc" on the
    // binding, the operation is rpc; with "document" here it is not.
    operation.rpc = (style.empty() ? default_style : style) == "rpc";
    const pugi::xml_node body = ChildElement(ChildElement(bound, kWsdl, "input"), kWsdlSoap, "body");
    operation.encoded = std::string_view(body.attribute("use").value()) == "encoded";
    operation.namespace_uri = body.attribute("namespace").value();
    if (operation.namespace_uri.empty()) operation.namespace_uri = target;
    pugi::xml_node abstract;
    for (pugi::xml_node candidate : port_type.children()) {
      // Names are compared exactly here, unlike in Find, since both come from the same document.
      if (IsElement(candidate, kWsdl, "operation") && operation.name == candidate.attribute("name").value())
        abstract = candidate;
    }
    // The binding tells only how an operation travels; its messages stand in the port type, so
    // without a counterpart there its parts would be unknown.
    if (!abstract) reader.Fail("has no operation " + operation.name + " in port type " + port_type_name);
    operation.input = reader.Parts(ChildElement(abstract, kWsdl, "input"), operation.name);
    operation.output = reader.Parts(ChildElement(abstract, kWsdl, "output"), operation.name);
    description.operations.push_back(std::move(operation));
  }
  return description;
}

}  // namespace net
