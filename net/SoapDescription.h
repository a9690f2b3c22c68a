// What a SOAP client needs of a service description (WSDL 1.1): where the
// service listens and, for each operation of its SOAP binding, the
// SOAPAction, the style and namespace of its body and the parts of its
// input and output messages.
//
// Read from the document: the first port of a service that carries a
// soap:address and whose binding is a SOAP 1.1 binding; that binding's
// operations with their soap:operation (soapAction, style) and the
// soap:body of their input (use, namespace); the portType operation of
// the same name with its input and output messages, and those messages'
// parts. Style defaults to the binding's, and the binding's to "document";
// an rpc operation without a body namespace takes the document's
// targetNamespace. Elements are matched by namespace and local name, so
// any prefixes serve.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vcl/Exception.h"

namespace net {

// A description, answer or call the client cannot use; the message names
// what is wrong.
VCL_DECLARE_EXCEPTION(ESoapError, vcl::Exception);

struct SoapPart {
  std::string name;
  // Document style: the element that carries the part, and its namespace
  // ("" for a part declared by type, which travels as an element named
  // after the part).
  std::string element;
  std::string element_namespace;
};

struct SoapOperation {
  std::string name;
  std::string soap_action;
  bool rpc = false;      // style="rpc": the parts inside an element named after the operation
  bool encoded = false;  // use="encoded"
  std::string namespace_uri;  // of the rpc wrapper elements
  std::vector<SoapPart> input;
  std::vector<SoapPart> output;
};

struct SoapDescription {
  std::string address;  // the soap:address location
  std::vector<SoapOperation> operations;

  // The operation called `name` (any case), or nullptr.
  const SoapOperation* Find(std::string_view name) const;
};

// Reads `document`; `where` (its address) names it in errors. Raises
// ESoapError "The service description at WHERE ...":
//   "is not XML: <parser's reason> at offset N"
//   "is not a WSDL document (its root element is <name>)"
//   "names no SOAP service address"
//   "has no binding <name> for its port" / "has no port type <name>"
//   "has no message <name> for operation <name>"
SoapDescription ReadSoapDescription(std::string_view document, std::string_view where);

}  // namespace net
