/*
 * Fetches a service description over HTTP, then posts calls to the address found in it. Init must
 * succeed once before Call, which uses the stored description. Both share one HTTP client and its
 * time-outs, and turn its EHttpError into ESoapError.
 */
#include "net/SoapClient.h"

namespace net {

// The member defaults are already set when the body runs, so the HTTP client starts with them.
SoapClient::SoapClient(plat::Clock& clock) : http_(clock) { ApplyTimeouts(); }

void SoapClient::SetConnectTimeout(std::chrono::milliseconds timeout) {
  // Negative values also give the default.
  connect_timeout_ = timeout.count() > 0 ? timeout : kDefaultConnectTimeout;
  ApplyTimeouts();
}

void SoapClient::SetTimeout(std::chrono::milliseconds timeout) {
  timeout_ = timeout.count() > 0 ? timeout : kDefaultTimeout;
  ApplyTimeouts();
}

void SoapClient::ApplyTimeouts() {
  http_.SetConnectTimeout(connect_timeout_);
  http_.SetTotalTimeout(timeout_);
}

void SoapClient::Init(const std::string& address) {
  HttpResponse answer;
  try {
    answer = http_.Get(address);
  } catch (const EHttpError& e) {
    throw ESoapError(std::string("Cannot read the service description: ") + e.what());
  }
  if (answer.status != 200) {
    throw ESoapError("The service description at " + address + " answered HTTP " + std::to_string(answer.status) +
                     " " + answer.reason);
  }
  // Parsing into a local first means that a description that cannot be read leaves the earlier one
  // in use.
  SoapDescription description = ReadSoapDescription(answer.body, address);
  description_ = std::move(description);
  initialized_ = true;
}

std::string SoapClient::Call(const SoapOperation& operation, std::span<const std::string> args) {
  if (!initialized_) throw ESoapError("No service description has been read");
  const std::string envelope = SoapRequestEnvelope(operation, args);
  HttpResponse answer;
  try {
    answer = http_.Post(description_.address, envelope,
                        {{"SOAPAction", "\"" + operation.soap_action + "\""},
                         {"Content-Type", "text/xml; charset=utf-8"}});
  } catch (const EHttpError& e) {
    throw ESoapError("The call of " + operation.name + " failed: " + e.what());
  }
  // The status is not checked here but passed on with the body, so ReadSoapAnswer judges error
  // answers too.
  return ReadSoapAnswer(operation, answer.status, answer.reason, answer.body);
}

}  // namespace net
