// A SOAP 1.1 service for tests on 127.0.0.1, over HttpTestServer: it
// records every call (path, SOAPAction, body, the operation element) and
// answers by script. It knows no service's operations: the test writes
// the answer documents.
//
//   testing_gw::FakeSoapService service({.tls = true});
//   service.SetReplies({testing_gw::SoapEnvelopeReply("<OpResponse>...</OpResponse>"),
//                       testing_gw::SoapFaultReply("Server", "Card declined"),
//                       testing_gw::HttpTestReply::Answer(404),
//                       testing_gw::HttpTestReply::Silence()});
//   ... client calls service.Url("/transactions/soap/transaction.asmx"),
//       trusting service.CertificatePem() ...
//   ASSERT_TRUE(service.WaitForCalls(1));
//   EXPECT_EQ(service.Calls()[0].operation, "Op");
//
// Any HttpTestReply serves as an answer: silence, a connection closed in
// the middle of the body, raw bytes. Until a script or replies are set,
// every call gets a SOAP fault "No answer scripted".
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "testing/HttpTestServer.h"

namespace testing_gw {

inline constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

// One call as the service received it.
struct SoapTestCall {
  std::string path;          // the request target, e.g. "/soap"
  bool has_soap_action = false;
  std::string soap_action;   // the SOAPAction header as sent, quotes included
  std::string content_type;  // the Content-Type header as sent
  std::string body;          // the request document as received
  // The local name of the first element inside the Envelope's Body (the
  // operation of a document/literal call); empty when the body is not a
  // SOAP envelope.
  std::string operation;
  HttpTestRequest request;   // all the server recorded, raw bytes included
};

SoapTestCall ReadSoapCall(const HttpTestRequest& request);

// 200, "text/xml; charset=utf-8", with `body_content` (XML markup, written
// by the test) inside a SOAP 1.1 Envelope and Body.
HttpTestReply SoapEnvelopeReply(const std::string& body_content);
// 500, "text/xml; charset=utf-8", with a SOAP 1.1 Fault: faultcode
// "soap:" + `code` ("Client", "Server"), faultstring `text` (escaped).
HttpTestReply SoapFaultReply(const std::string& code, const std::string& text);

// Called on a connection's thread for each complete call.
using SoapTestScript = std::function<HttpTestReply(const SoapTestCall&)>;

class FakeSoapService {
 public:
  explicit FakeSoapService(HttpTestServerOptions options = {});

  int port() const { return server_.port(); }
  // "http://127.0.0.1:PORT" (https with tls) followed by `path`.
  std::string Url(const std::string& path = "/soap") const { return server_.Url(path); }
  // The certificate (PEM) for the client's trust file; empty without tls.
  const std::string& CertificatePem() const { return server_.CertificatePem(); }

  void SetScript(SoapTestScript script);
  // `replies` in order, one a call; 503 "no scripted reply left" after.
  void SetReplies(std::vector<HttpTestReply> replies);

  // Waits until at least `count` calls (complete or not) are recorded.
  bool WaitForCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::vector<SoapTestCall> Calls() const;
  size_t TlsFailures() const { return server_.TlsFailures(); }
  // See HttpTestServer::Stop.
  void Stop() { server_.Stop(); }

 private:
  HttpTestServer server_;
};

}  // namespace testing_gw
