// The fake SOAP service as a client sees it: calls recorded with their
// action and operation, scripted envelopes, faults and HTTP errors, and
// TLS with its own certificate.
#include "testing/FakeSoapService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>

#include "net/HttpClient.h"
#include "testing/TempDir.h"

namespace {

using testing::HasSubstr;
using testing_gw::FakeSoapService;
using testing_gw::HttpTestReply;

// Authorise, the first element inside Body, is the name the tests expect as the recorded
// operation; its namespace is declared without a prefix.
const char kCall[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<Authorise xmlns=\"urn:svc\"><Amount>1.00</Amount></Authorise></s:Body></s:Envelope>";

// The action's inner quotes are part of the header value, and the recorded soap_action is expected
// to keep them.
net::HttpResponse Call(net::HttpClient& http, const std::string& url, const std::string& body = kCall) {
  return http.Post(url, body, {{"SOAPAction", "\"urn:svc/Authorise\""}, {"Content-Type", "text/xml"}});
}

// Three replies are scripted but four calls made, so the test covers both the order of the replies
// and what follows the last one.
TEST(FakeSoapService, RecordsCallsAndAnswersInTurn) {
  FakeSoapService service;
  service.SetReplies({testing_gw::SoapEnvelopeReply("<AuthoriseResponse><R>1</R></AuthoriseResponse>"),
                      testing_gw::SoapFaultReply("Client", "Amount < 0 & \"odd\""),
                      HttpTestReply::Answer(404)});
  net::HttpClient http;
  net::HttpResponse answer = Call(http, service.Url("/transactions/soap/transaction.asmx"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_THAT(answer.body, HasSubstr("<soap:Body><AuthoriseResponse><R>1</R></AuthoriseResponse></soap:Body>"));

  // Replies go by turn, not by content: a body that is not XML still draws the second reply, the
  // fault.
  answer = Call(http, service.Url(), "not xml");
  EXPECT_EQ(answer.status, 500);
  pugi::xml_document fault;
  // Parsing the answer proves the escaping: a raw < or & in the fault text would break the
  // document or change the string read back.
  ASSERT_TRUE(fault.load_string(answer.body.c_str()));
  EXPECT_STREQ(fault.select_node("//faultstring").node().text().get(), "Amount < 0 & \"odd\"");
  EXPECT_STREQ(fault.select_node("//faultcode").node().text().get(), "soap:Client");

  EXPECT_EQ(Call(http, service.Url()).status, 404);
  EXPECT_EQ(Call(http, service.Url()).status, 503);  // a call too many shows

  std::vector<testing_gw::SoapTestCall> calls = service.Calls();
  // Fatal on a mismatch, because the lines below index into the list.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].path, "/transactions/soap/transaction.asmx");
  EXPECT_TRUE(calls[0].has_soap_action);
  EXPECT_EQ(calls[0].soap_action, "\"urn:svc/Authorise\"");
  EXPECT_EQ(calls[0].content_type, "text/xml");
  EXPECT_EQ(calls[0].body, kCall);
  EXPECT_EQ(calls[0].operation, "Authorise");
  EXPECT_EQ(calls[1].operation, "");  // not an envelope
}

TEST(FakeSoapService, ScriptSeesTheCall) {
  FakeSoapService service;
  net::HttpClient http;
  // Without any script the answer is 500, unlike the 503 given once a list of replies is used up.
  EXPECT_EQ(Call(http, service.Url()).status, 500);  // nothing scripted yet
  // The reply is built from the recorded call, so operation must be filled in before the script
  // runs: Authorise becomes <AuthoriseResponse/>.
  service.SetScript([](const testing_gw::SoapTestCall& call) {
    return testing_gw::SoapEnvelopeReply("<" + call.operation + "Response/>");
  });
  EXPECT_THAT(Call(http, service.Url()).body, HasSubstr("<AuthoriseResponse/>"));
}

TEST(FakeSoapService, TlsServiceIsReachedOnlyWithItsCertificate) {
  FakeSoapService service({.tls = true, .certificate = {}});
  service.SetReplies({testing_gw::SoapEnvelopeReply("<Ok/>")});
  net::HttpClient http;
  try {
    Call(http, service.Url());
    // Reached only if the call did not throw.
    ADD_FAILURE() << "an unknown certificate was accepted";
  } catch (const net::EHttpError& e) {
    EXPECT_EQ(e.Kind(), net::HttpErrorKind::kTls);
  }
  // The handshake failed before any HTTP request was sent, so nothing is recorded and the single
  // scripted reply is still there for the call below.
  EXPECT_EQ(service.Calls().size(), 0u);

  testing_gw::TempDir dir;
  testing_gw::WriteFile(dir.File("ca.pem"), service.CertificatePem());
  // The same client and service are used again; only the trusted certificate changes, so that
  // alone accounts for the 200.
  http.SetCaFile(dir.File("ca.pem"));
  EXPECT_EQ(Call(http, service.Url()).status, 200);
  EXPECT_TRUE(service.Calls().at(0).request.tls);
}

}  // namespace
