// A partner's SOAP service for tests on 127.0.0.1, over FakeSoapService:
// it serves its service description (WSDL, one rpc operation taking one
// text and answering one text) and answers the calls of that operation by
// script, recording each call with its exact bytes and the request text it
// carried.
//
//   testing_gw::FakePartnerService partner;
//   partner.SetReplies({partner.Answer("<KESTOResponse>...</KESTOResponse>"),
//                       partner.Answer(""),
//                       testing_gw::SoapFaultReply("Server", "Database down"),
//                       testing_gw::HttpTestReply::Silence()});
//   ... the client reads partner.WsdlUrl() and calls KESTOService(text) ...
//   ASSERT_TRUE(partner.WaitForCalls(1));
//   EXPECT_EQ(partner.Calls()[0].request_text, text);
//
// Until a script or replies are set, every call gets a SOAP fault "No
// answer scripted". SetWsdl serves another description (one that is not
// XML, lacks the operation, a 404, silence).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/FakeSoapService.h"
#include "testing/RecordList.h"
#include "vcl/Mutex.h"

namespace testing_gw {

struct FakePartnerOptions {
  std::string operation = "KESTOService";
  std::string namespace_uri = "urn:kesto";
  std::string wsdl_path = "/kesto.wsdl";
  std::string service_path = "/kesto";
};

// One call of the operation as the service received it.
struct PartnerCall {
  // The text of the request part, unescaped: what the client passed.
  std::string request_text;
  SoapTestCall soap;  // SOAPAction, body, and the raw bytes in soap.request.raw
};

using PartnerScript = std::function<HttpTestReply(const PartnerCall&)>;

class FakePartnerService {
 public:
  explicit FakePartnerService(FakePartnerOptions options = {});

  std::string WsdlUrl() const { return service_.Url(options_.wsdl_path); }
  std::string ServiceUrl() const { return service_.Url(options_.service_path); }
  const FakePartnerOptions& options() const { return options_; }

  // The description served until SetWsdl: the operation, its SOAPAction
  // "<namespace>#<operation>", the parts "Request" and "Result", and
  // ServiceUrl() as the address.
  std::string Wsdl() const;
  void SetWsdl(HttpTestReply reply);

  // 200 with the operation's answer envelope whose result holds `text`.
  HttpTestReply Answer(const std::string& text) const;

  void SetScript(PartnerScript script);
  // `replies` in order, one a call; 503 "no scripted reply left" after.
  void SetReplies(std::vector<HttpTestReply> replies);

  // Waits until at least `count` calls of the service address have come
  // whole (requests for the description do not count).
  bool WaitForCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return calls_.WaitFor(count, timeout);
  }
  std::vector<PartnerCall> Calls() const { return calls_.Items(); }
  // Requests for the description so far.
  size_t WsdlRequests() const;
  // Every request, whole or not, as HttpTestServer recorded it.
  std::vector<SoapTestCall> Requests() const { return service_.Calls(); }
  void Stop() { service_.Stop(); }

 private:
  HttpTestReply Serve(const SoapTestCall& call);

  const FakePartnerOptions options_;
  RecordList<PartnerCall> calls_;
  mutable vcl::Mutex mutex_;
  std::unique_ptr<HttpTestReply> wsdl_ GUARDED_BY(mutex_);  // replaces Wsdl() when set
  PartnerScript script_ GUARDED_BY(mutex_);
  // Last: its connection threads, which serve through the members above,
  // end first.
  FakeSoapService service_;
};

}  // namespace testing_gw
