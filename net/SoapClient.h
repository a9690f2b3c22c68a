// A SOAP 1.1 client for a service that a WSDL document describes: Init
// reads the description at its address, Call sends one request of one of
// its operations over HTTP and returns the text of the answer.
//
//   net::SoapClient soap;
//   soap.Init("https://partner.example/service?wsdl");
//   const net::SoapOperation* op = soap.Description().Find("Lookup");
//   std::string answer = soap.Call(*op, {request_text});
//
// Contract:
// - Init GETs the description and reads it (net/SoapDescription.h); a
//   later Init replaces it. Call POSTs the envelope of
//   net/SoapMessages.h to the description's service address with the
//   operation's SOAPAction (in double quotes) and "Content-Type: text/xml;
//   charset=utf-8", and reads the answer as ReadSoapAnswer does.
// - A request is never sent twice (net/HttpClient.h): a call that fails
//   fails, whatever the reason.
// - Time-outs: connecting (name, TCP and TLS) at most ConnectTimeout
//   (default 30 s); Init and each Call as a whole at most Timeout (default
//   300 s), measured on the clock given.
// - Abort (any thread) ends the Init or Call in flight, and every later
//   one fails at once: an abort that comes just before a call is not lost.
// Failures raise ESoapError (a fault ESoapFault) whose message names the
// cause: "Cannot read the service description: <HTTP client's text>",
// "The service description at <address> answered HTTP 404 Not Found",
// "The call of <operation> failed: <HTTP client's text>" (which names the
// address and, for a time-out, the limit), "No service description has
// been read", and those of ReadSoapDescription and ReadSoapAnswer.
//
// Threads: one thread calls Init and Call; Abort may come from any other.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "net/HttpClient.h"
#include "net/SoapDescription.h"
#include "net/SoapMessages.h"

namespace net {

class SoapClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
  static constexpr std::chrono::milliseconds kDefaultTimeout{300000};

  explicit SoapClient(plat::Clock& clock = plat::SystemClock());

  // 0 gives the default back.
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  void SetTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds ConnectTimeout() const { return connect_timeout_; }
  std::chrono::milliseconds Timeout() const { return timeout_; }

  void Init(const std::string& address);
  bool Initialized() const { return initialized_; }
  const SoapDescription& Description() const { return description_; }

  std::string Call(const SoapOperation& operation, std::span<const std::string> args);

  void Abort() { http_.Abort(); }

 private:
  void ApplyTimeouts();

  HttpClient http_;
  std::chrono::milliseconds connect_timeout_ = kDefaultConnectTimeout;
  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  bool initialized_ = false;
  SoapDescription description_;
};

}  // namespace net
