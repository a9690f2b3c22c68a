// Service descriptions, request envelopes and answers of the SOAP client,
// without a network.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "net/SoapDescription.h"
#include "net/SoapMessages.h"
#include "testing/FakePartnerService.h"

namespace net {
namespace {

// A document-style description with other prefixes than the partner's.
const char kDocumentWsdl[] = R"(<?xml version="1.0"?>
<wsdl:definitions targetNamespace="urn:t" xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/"
    xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:t="urn:t" xmlns:x="urn:types">
  <wsdl:message name="In"><wsdl:part name="p" element="x:Ask"/></wsdl:message>
  <wsdl:message name="Out"><wsdl:part name="r" element="x:Told"/></wsdl:message>
  <wsdl:portType name="PT"><wsdl:operation name="Lookup">
    <wsdl:input message="t:In"/><wsdl:output message="t:Out"/></wsdl:operation></wsdl:portType>
  <wsdl:binding name="B" type="t:PT"><s:binding transport="http://schemas.xmlsoap.org/soap/http"/>
    <wsdl:operation name="Lookup"><s:operation soapAction="urn:t/Lookup"/>
      <wsdl:input><s:body use="literal"/></wsdl:input></wsdl:operation></wsdl:binding>
  <wsdl:service name="S"><wsdl:port name="P" binding="t:B"><s:address location="http://127.0.0.1:9/x"/></wsdl:port>
  </wsdl:service>
</wsdl:definitions>)";

// Covers both WSDL flavours. The partner's own description gives an rpc/encoded operation, and
// kDocumentWsdl gives a document/literal one under other prefixes, so a reader that matched on
// fixed prefixes would fail the second half.
TEST(SoapDescriptionTest, ReadsAddressActionStyleAndParts) {
  testing_gw::FakePartnerService partner;
  const SoapDescription rpc = ReadSoapDescription(partner.Wsdl(), "partner");
  EXPECT_EQ(rpc.address, partner.ServiceUrl());
  // Asked for in lower case, while the next line uses the mixed-case name: Find must ignore case.
  // It is an ASSERT because the next line dereferences the result.
  ASSERT_NE(rpc.Find("kestoservice"), nullptr);
  const SoapOperation& op = *rpc.Find("KESTOService");
  EXPECT_EQ(op.soap_action, "urn:kesto#KESTOService");
  EXPECT_TRUE(op.rpc);
  EXPECT_TRUE(op.encoded);
  EXPECT_EQ(op.namespace_uri, "urn:kesto");
  // The size is asserted, not just expected, so that a missing part ends the test here instead of
  // indexing an empty list.
  ASSERT_EQ(op.input.size(), 1u);
  EXPECT_EQ(op.input[0].name, "Request");
  ASSERT_EQ(op.output.size(), 1u);
  EXPECT_EQ(op.output[0].name, "Result");

  const SoapDescription document = ReadSoapDescription(kDocumentWsdl, "doc");
  // at() throws on an empty list, which fails the test cleanly. The reference points into
  // document, which must stay alive for the checks below.
  const SoapOperation& lookup = document.operations.at(0);
  EXPECT_EQ(lookup.name, "Lookup");
  // Neither s:binding nor s:operation in kDocumentWsdl has a style attribute, so this checks the
  // WSDL default, document.
  EXPECT_FALSE(lookup.rpc);
  EXPECT_FALSE(lookup.encoded);
  EXPECT_EQ(lookup.namespace_uri, "urn:t");
  // element="x:Ask" has to be split: the local name is Ask, and the prefix x resolves to
  // urn:types. That differs from the target namespace urn:t, so mixing up the two would show.
  EXPECT_EQ(lookup.input.at(0).element, "Ask");
  EXPECT_EQ(lookup.input.at(0).element_namespace, "urn:types");
}

TEST(SoapDescriptionTest, DescriptionsThatCannotServeSayWhatIsWrong) {
  const std::string good = kDocumentWsdl;
  // Returns the good description with one piece cut out or exchanged. The piece must occur in it
  // letter for letter: otherwise find gives npos and replace throws std::out_of_range, so a stale
  // case cannot pass by testing an undamaged document.
  const auto replaced = [&](const std::string& cut, const std::string& by = "") {
    std::string text = good;
    text.replace(text.find(cut), cut.size(), by);
    return text;
  };
  struct Case {
    std::string document;
    std::string error;
  } cases[] = {
      {"this is no XML", "is not XML: "},
      {"", "is not XML: "},
      {"<html><body>Not here</body></html>", "is not a WSDL document (its root element is <html>)"},
      {replaced(R"(<s:address location="http://127.0.0.1:9/x"/>)"), "names no SOAP service address"},
      {replaced(R"(<wsdl:message name="In"><wsdl:part name="p" element="x:Ask"/></wsdl:message>)"),
       "has no message t:In for operation Lookup"},
      {replaced(R"(<wsdl:binding name="B")", R"(<wsdl:binding name="Other")"), "has no binding t:B for its port"},
      {replaced(R"(<wsdl:portType name="PT">)", R"(<wsdl:portType name="Other">)"), "has no port type t:PT"},
  };
  for (const Case& c : cases) {
    // Only ESoapError counts as the right answer. A case that does not throw is recorded and the
    // loop goes on, while an exception of another type ends the test.
    try {
      ReadSoapDescription(c.document, "http://127.0.0.1:9/x?wsdl");
      ADD_FAILURE() << "read: " << c.error;
    } catch (const ESoapError& e) {
      const std::string message = e.what();
      // rfind with position 0 can match only at the very start, so this is a starts-with check.
      // The source name handed in above has to appear in the message.
      EXPECT_EQ(message.rfind("The service description at http://127.0.0.1:9/x?wsdl ", 0), 0u) << message;
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
    }
  }
}

// What the service reads out of the envelope is the text as given, markup,
// quotes and line ends included.
TEST(SoapMessagesTest, RequestTextsReachTheServiceByteForByte) {
  testing_gw::FakePartnerService partner;
  // The operation is copied because the description is a temporary that is gone after this
  // statement; keeping a reference to what Find gave could dangle.
  const SoapOperation op = *ReadSoapDescription(partner.Wsdl(), "partner").Find("KESTOService");
  // Mixes what XML handling tends to change: a nested declaration, markup, an ampersand, both
  // kinds of quote, a tab and CR LF. A parser turns a raw CR LF into LF, so the text survives only
  // if the envelope writes the CR as a character reference.
  const std::string text = "<?xml version=\"1.0\"?>\r\n<KESTORequest>\r\n\t<Password>a&b<'c\"></Password>\r\n</KESTORequest>";
  const std::string envelope = SoapRequestEnvelope(op, std::vector<std::string>{text});
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(envelope.c_str()));
  // Walks from Envelope to Body to the call element by position, so a header put before the body
  // would break this step.
  const pugi::xml_node call = xml.document_element().first_child().first_child();
  // pugixml does not resolve namespaces. Names are compared as written, prefix included, and the
  // binding of m is checked through its xmlns attribute.
  EXPECT_STREQ(call.name(), "m:KESTOService");
  EXPECT_STREQ(call.attribute("xmlns:m").value(), "urn:kesto");
  EXPECT_STREQ(call.attribute("soap:encodingStyle").value(), "http://schemas.xmlsoap.org/soap/encoding/");
  EXPECT_EQ(std::string(call.child("Request").text().get()), text);

  // The operation has one input part, so an empty list of texts must be refused instead of sending
  // an incomplete call.
  EXPECT_THROW(SoapRequestEnvelope(op, std::vector<std::string>{}), ESoapError);
}

TEST(SoapMessagesTest, AnswersFaultsAndUnreadableBodies) {
  testing_gw::FakePartnerService partner;
  const SoapOperation op = *ReadSoapDescription(partner.Wsdl(), "partner").Find("KESTOService");
  const std::string text = "<KESTOResponse>\r\n<ErrorCode>0</ErrorCode> & more</KESTOResponse>";
  EXPECT_EQ(ReadSoapAnswer(op, 200, "OK", partner.Answer(text).body), text);
  // A result accessor of another name, and one holding elements.
  const std::string envelope =
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><return><a>1</a><b/></return>"
      "</r></e:Body></e:Envelope>";
  // The result is found although neither r nor return matches the names in the description, and
  // its child elements come back as markup, not as their bare text "1".
  EXPECT_EQ(ReadSoapAnswer(op, 200, "OK", envelope), "<a>1</a><b/>");

  // A fault is reported as such under status 500 and 200 alike, and takes precedence over the HTTP
  // status. Without a fault, a failing status outweighs an unreadable body: the HTML page with 500
  // yields the HTTP error, but "not xml" with 200 yields the XML one.
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {500, testing_gw::SoapFaultReply("Server", "Database down").body,
       "The service answered with a fault (soap:Server): Database down"},
      {200, testing_gw::SoapFaultReply("Client", "Bad <request>").body,
       "The service answered with a fault (soap:Client): Bad <request>"},
      {500, "<html>oops</html>", "The service answered HTTP 500 Internal Server Error"},
      {404, "", "The service answered HTTP 404 Not Found"},
      {200, "not xml", "The service's answer is not XML: "},
      {200, "<Envelope/>", "The service's answer is not a SOAP envelope"},
      {200, "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>",
       "The service's answer has no result of KESTOService"},
  };
  for (const Case& c : cases) {
    try {
      // The 200 cases also get the reason "Internal Server Error"; their expected errors come from
      // the body, so that phrase plays no part.
      ReadSoapAnswer(op, c.status, c.status == 404 ? "Not Found" : "Internal Server Error", c.body);
      ADD_FAILURE() << "read: " << c.error;
    } catch (const ESoapError& e) {
      // A substring is enough, since the XML error goes on with the parser's own detail after the
      // colon.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace net
