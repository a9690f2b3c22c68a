// The partner's booking service for the tests and the demo, over
// FakePartnerService: it answers each request by the request's
// <Request> element, and builds the answers a partner sends.
//
//   testing_gw::KestoPartner partner;
//   partner.SetJobs(testing_gw::KestoPartner::JobsAnswer("T-1", {job}));
//   ... the gateway reads partner.WsdlUrl() and sends its requests ...
//   partner.Requests("ConfirmReceived")[0]   the confirmation as sent
//
// Until told otherwise it accepts every confirmation (echoing the supplier
// and the transaction code sent) and every close-booking report (echoing
// the job and the action), and answers AvailableJobs with no job.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/FakePartnerService.h"

namespace testing_gw {

// One job of an answer: its elements in order, and its passengers
// (ExtPaxDetail) and vias (ViaDetail), each a list of elements. Values are
// XML-escaped when written.
struct KestoJob {
  using Elements = std::vector<std::pair<std::string, std::string>>;
  Elements fields;
  std::vector<Elements> passengers;
  std::vector<Elements> vias;
};

class KestoPartner {
 public:
  using Reply = std::function<HttpTestReply(const std::string& request_text)>;

  KestoPartner();

  std::string WsdlUrl() const { return service_.WsdlUrl(); }
  FakePartnerService& service() { return service_; }

  // The answer text to every AvailableJobs request.
  void SetJobs(std::string answer);
  // How the requests of `kind` ("AvailableJobs", "ConfirmReceived",
  // "CloseBooking") are answered from now on.
  void SetReply(const std::string& kind, Reply reply);

  // The request texts of `kind` received so far, in order.
  std::vector<std::string> Requests(const std::string& kind) const;

  // An AvailableJobs answer: Request, TransCode, ErrorCode 0, ErrorDesc NA,
  // RowsReturned and the RequestList of `jobs`, one element a line.
  static std::string JobsAnswer(const std::string& trans_code, const std::vector<KestoJob>& jobs);
  // The same with ErrorCode, ErrorDesc and RowsReturned as given.
  static std::string JobsAnswer(const std::string& trans_code, const std::string& error_code,
                                const std::string& error_desc, const std::string& rows_returned,
                                const std::vector<KestoJob>& jobs);
  // The answers that accept a request text.
  static std::string ConfirmAccepted(const std::string& request_text);
  static std::string CloseAccepted(const std::string& request_text);
  // The raw text of the first element `name` of `xml`; "" when none.
  static std::string ElementText(const std::string& xml, const std::string& name);

 private:
  HttpTestReply Answer(const PartnerCall& call);

  mutable std::mutex mutex_;  // guards replies_
  std::map<std::string, Reply> replies_;
  FakePartnerService service_;
};

}  // namespace testing_gw
