// Text rules of the SMTP client: which addresses may go into a command,
// how header values and the body are made safe for the wire.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace net {

// The envelope check: an address fit for "MAIL FROM:<...>" and
// "RCPT TO:<...>": no blank, no control character (CR, LF, TAB, NUL, ...),
// no "<" or ">". Empty counts as valid here (the null sender); callers
// refuse empty recipients. Header values have their own rule
// (StripLineBreaks).
bool IsSafeEnvelopeAddress(std::string_view address);

// The value with every CR and LF removed.
std::string StripLineBreaks(std::string_view value);

// The body as DATA sends it: CR LF line ends (lone CR or LF become CR LF),
// a "." doubled at the start of every line, and a final CR LF. The
// terminating "." line is not included.
std::string PrepareDataBody(std::string_view body);

// RFC 5322 date in UTC, e.g. "Tue, 17 Dec 2024 04:27:00 +0000".
std::string FormatMailDate(std::chrono::system_clock::time_point when);

}  // namespace net
