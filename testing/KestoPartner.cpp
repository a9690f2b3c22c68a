/*
 * Plays the booking partner by choosing an answer from the Request element of each incoming text.
 * Answer looks first for a reply set by the test, then for a built-in acceptance, and ends in a
 * SOAP fault. The replies are shared under mutex_, since calls are answered while a test may be
 * changing them. The remaining functions build answer texts and pick values out of requests by
 * plain text search, without an XML parser.
 */
#include "testing/KestoPartner.h"

#include "net/XmlEscape.h"

namespace testing_gw {

namespace {

// Only the value is escaped. The name is written as it stands, so it must already be a valid
// element name.
std::string Line(int tabs, const std::string& name, const std::string& value) {
  return std::string(static_cast<size_t>(tabs), '\t') + "<" + name + ">" + net::XmlEscape(value) + "</" + name +
         ">\r\n";
}

std::string Group(int tabs, const std::string& name, const KestoJob::Elements& elements) {
  const std::string indent(static_cast<size_t>(tabs), '\t');
  std::string xml = indent + "<" + name + ">\r\n";
  for (const auto& [element, value] : elements) xml += Line(tabs + 1, element, value);
  return xml + indent + "</" + name + ">\r\n";
}

}  // namespace

KestoPartner::KestoPartner() {
  // Set before the script is installed, so the first request already finds a job list, with no
  // jobs and a row count of 0.
  SetJobs(JobsAnswer("T-0", {}));
  service_.SetScript([this](const PartnerCall& call) { return Answer(call); });
}

void KestoPartner::SetJobs(std::string answer) {
  // The text is captured by value and serves every such request until replaced. It sits in the
  // same map as SetReply's entries, so the later of the two calls wins.
  SetReply("AvailableJobs", [this, answer](const std::string&) { return service_.Answer(answer); });
}

void KestoPartner::SetReply(const std::string& kind, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function brings back the built-in answer for ConfirmReceived and CloseBooking, but
  // AvailableJobs has none and then gets the fault.
  replies_[kind] = std::move(reply);
}

std::vector<std::string> KestoPartner::Requests(const std::string& kind) const {
  std::vector<std::string> found;
  for (const PartnerCall& call : service_.Calls())
    if (ElementText(call.request_text, "Request") == kind) found.push_back(call.request_text);
  return found;
}

HttpTestReply KestoPartner::Answer(const PartnerCall& call) {
  const std::string kind = ElementText(call.request_text, "Request");
  Reply reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = replies_.find(kind);
    // Copied out so that it runs without the lock. A reply may therefore call SetReply itself,
    // which would otherwise deadlock on this non-recursive mutex.
    if (it != replies_.end()) reply = it->second;
  }
  if (reply) return reply(call.request_text);
  if (kind == "ConfirmReceived") return service_.Answer(ConfirmAccepted(call.request_text));
  if (kind == "CloseBooking") return service_.Answer(CloseAccepted(call.request_text));
  // A text without a Request element ends here as well, with an empty kind, unless a reply was set
  // for the empty kind.
  return SoapFaultReply("Client", "Unknown request \"" + kind + "\"");
}

std::string KestoPartner::JobsAnswer(const std::string& trans_code, const std::vector<KestoJob>& jobs) {
  return JobsAnswer(trans_code, "0", "NA", std::to_string(jobs.size()), jobs);
}

// The row count is free text and is not compared with jobs, so a test can announce 3 rows and send
// one.
std::string KestoPartner::JobsAnswer(const std::string& trans_code, const std::string& error_code,
                                     const std::string& error_desc, const std::string& rows_returned,
                                     const std::vector<KestoJob>& jobs) {
  std::string xml = "<?xml version=\"1.0\"?>\r\n<KESTOResponse>\r\n" + Line(1, "Request", "AvailableJobs") +
                    Line(1, "TransCode", trans_code) + Line(1, "ErrorCode", error_code) +
                    Line(1, "ErrorDesc", error_desc) + Line(1, "RowsReturned", rows_returned) + "\t<RequestList>\r\n";
  for (const KestoJob& job : jobs) {
    xml += "\t\t<JobDetail>\r\n";
    for (const auto& [element, value] : job.fields) xml += Line(3, element, value);
    for (const KestoJob::Elements& passenger : job.passengers) xml += Group(3, "ExtPaxDetail", passenger);
    for (const KestoJob::Elements& via : job.vias) xml += Group(3, "ViaDetail", via);
    xml += "\t\t</JobDetail>\r\n";
  }
  return xml + "\t</RequestList>\r\n</KESTOResponse>\r\n";
}

// The supplier and the transaction code are copied as raw text. They are still escaped from the
// request, and passing them through Line would escape them a second time.
std::string KestoPartner::ConfirmAccepted(const std::string& request_text) {
  return "<?xml version=\"1.0\"?>\r\n<KESTOResponse>\r\n\t<supplier>" + ElementText(request_text, "Supplier") +
         "</supplier>\r\n\t<Request>TransactionProcessed</Request>\r\n\t<Result>OK</Result>\r\n"
         "\t<ErrorCode>0</ErrorCode>\r\n\t<ErrorDesc>NA</ErrorDesc>\r\n\t<TransCode>" +
         ElementText(request_text, "TransCode") + "</TransCode>\r\n</KESTOResponse>\r\n";
}

std::string KestoPartner::CloseAccepted(const std::string& request_text) {
  return "<?xml version=\"1.0\"?>\r\n<KESTOResponse>\r\n\t<Request>CloseBooking</Request>\r\n"
         "\t<ErrorCode>0</ErrorCode>\r\n\t<ErrorDesc>NA</ErrorDesc>\r\n\t<JobID>" +
         ElementText(request_text, "JobID") + "</JobID>\r\n\t<Action>" + ElementText(request_text, "Action") +
         "</Action>\r\n</KESTOResponse>\r\n";
}

// Matches the exact opening tag, including case, so an element with attributes or a namespace
// prefix is not found. The value ends at the first closing tag of that name. An absent, an
// unclosed and an empty element all give an empty string.
std::string KestoPartner::ElementText(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t start = xml.find(open);
  if (start == std::string::npos) return "";
  const size_t from = start + open.size();
  const size_t end = xml.find("</" + name + ">", from);
  return end == std::string::npos ? "" : xml.substr(from, end - from);
}

}  // namespace testing_gw
