/*
 * Parses a SOAP request, decides on the amount and builds the reply as text. Requests are matched
 * on local element names, so the caller's namespace prefixes do not matter. Values enter a reply
 * through Element, which escapes them; Envelope adds its body as it is and expects finished
 * markup. The one state kept between calls is a counter of authorisations, behind the lock.
 */
#include "demo/DemoCardProcessor.h"

#include <pugixml.hpp>

#include "net/XmlEscape.h"
#include "vcl/StrConv.h"

namespace {

const char kNamespace[] = "https://secure.korupay.example/transaction/soap";
constexpr double kLargestAuthorised = 500.0;

std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
         body + "</soap:Body></soap:Envelope>";
}

std::string Fault(const std::string& text) {
  return Envelope("<soap:Fault><faultcode>soap:Client</faultcode><faultstring>" + net::XmlEscape(text) +
                  "</faultstring></soap:Fault>");
}

// The card number as a receipt shows it: the first six and last four
// digits.
std::string Masked(const std::string& pan) {
  // Below ten digits the first six and last four would overlap, so the whole number becomes stars.
  // A 16-digit number gives six digits, six stars and four digits.
  if (pan.size() < 10) return std::string(pan.size(), '*');
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

// The name of `node` without its namespace prefix.
std::string LocalName(const pugi::xml_node& node) {
  const std::string name = node.name();
  // Without a colon, find gives npos and npos + 1 wraps to 0, so the whole name is kept;
  // "soap:Body" is cut from index 5.
  return name.substr(name.find(':') + 1);
}

// The first element child of `node` whose local name is `name`.
pugi::xml_node Child(const pugi::xml_node& node, const std::string& name) {
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element && LocalName(child) == name) return child;
  // The null node reads as empty text, so an element missing from the request reaches Answer as
  // "".
  return {};
}

std::string Element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + net::XmlEscape(value) + "</" + name + ">";
}

}  // namespace

std::string TDemoCardProcessor::Answer(const std::string& body, int& status, std::string& summary) {
  // Both early returns are faults and keep this 500. A declined card still ends with 200, because
  // the call itself was answered.
  status = 500;
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size())) {
    summary = "not XML";
    return Fault("The request is not XML");
  }
  const pugi::xml_node call = Child(document.document_element(), "Body").first_child();
  if (LocalName(call) != "Authorise") {
    summary = "operation " + LocalName(call) + " refused";
    return Fault("This demo processor only authorises; no " + LocalName(call));
  }
  const std::string pan = Child(call, "PAN").text().get();
  const std::string ref = Child(call, "TransactionRef").text().get();
  const std::string amount = Child(call, "Amount").text().get();
  const std::string guid = Child(call, "TxRefGUID").text().get();
  double value = 0;
  // The limit is inclusive: 500.00 passes, 500.01 does not. Text that is not a number is declined
  // as well, before value is compared.
  const bool authorised = vcl::TryStrToFloat(amount, value) && value <= kLargestAuthorised;
  std::string result;
  {
    // Raising the counter and reading it for Authcode stay under one lock, or two calls at once
    // could report the same code. The first authorisation gives DEMO1; a decline leaves the
    // counter alone.
    vcl::MutexLock lock(lock_);
    if (authorised) ++authorised_;
    const std::string scheme = pan.starts_with("4") ? "VISA" : pan.starts_with("5") ? "MASTERCARD" : "OTHER";
    result = Element("ErrorCode", authorised ? "50001" : "51649") +
             Element("ErrorMessage", authorised ? "No Error." : "Transaction declined by the card issuer") +
             Element("TxRefGUID", guid) + Element("CardScheme", scheme) +
             Element("AuthStatus", authorised ? "8" : "9") +
             Element("Authcode", authorised ? "DEMO" + std::to_string(authorised_) : "") +
             Element("TransactionRef", ref) + Element("ResponseMsg", authorised ? "AUTHCODE OK" : "DECLINED") +
             Element("Amount", amount) + Element("MaskedCardNo", Masked(pan)) +
             Element("ProcessStatus", "1") + Element("Currency", Child(call, "Currency").text().get());
  }
  summary = "Authorise " + ref + " card " + Masked(pan) + " amount " + amount + ": " +
            (authorised ? "authorised" : "declined");
  status = 200;
  return Envelope(std::string("<AuthoriseResponse xmlns=\"") + kNamespace + "\"><AuthoriseResult>" + result +
                  "</AuthoriseResult></AuthoriseResponse>");
}
