// The two documents of a SOAP 1.1 call: the request envelope made from an
// operation's input parts, and the text read out of the answer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "net/SoapDescription.h"

namespace net {

// A fault the service answered with; the message is "The service answered
// with a fault (<faultcode>): <faultstring>".
VCL_DECLARE_EXCEPTION(ESoapFault, ESoapError,
  ESoapFault(const std::string& code, const std::string& text)
      : BaseException("The service answered with a fault (" + code + "): " + text) {
    code_ = code;
    text_ = text;
  }
  const std::string& FaultCode() const { return code_; }
  const std::string& FaultString() const { return text_; }
 private:
  std::string code_;
  std::string text_;
);

// The envelope that calls `operation` with one text per input part, in
// order (the count must match). rpc: an element named after the operation
// in its namespace (with the encoding style when encoded) holding one
// element per part; document: each part's element. Texts are escaped with
// XmlEscape, so they reach the service byte for byte.
std::string SoapRequestEnvelope(const SoapOperation& operation, std::span<const std::string> args);

// The text of the first output part in the answer `body` that came with
// HTTP `status`. A part holding elements gives them as written; one
// holding text gives the text. Raises ESoapFault when the body is a SOAP
// fault (whatever the status), else ESoapError:
//   "The service answered HTTP <status> <reason>" for a status other than 200;
//   "The service's answer is not a SOAP envelope: ..." / "... has no <x>"
//   for a 200 whose body cannot be read.
// An operation without output parts gives "".
std::string ReadSoapAnswer(const SoapOperation& operation, int status, std::string_view reason,
                           std::string_view body);

}  // namespace net
