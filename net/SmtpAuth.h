// The pieces of SMTP authentication (RFC 4954, 4616, 2195) that need no
// connection: choosing the mechanism and building the client's answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/SmtpClient.h"

namespace net {

// The mechanism name sent after "AUTH" ("PLAIN", "LOGIN", "CRAM-MD5",
// "CRAM-SHA1"); "" for kNone and kAutoSelect.
const char* SmtpAuthMechanismName(SmtpAuthType type);

// The mechanism to use: `requested` itself unless it is kAutoSelect, which
// picks the strongest of `offered` (upper-case names from the EHLO reply)
// in the order CRAM-SHA1, CRAM-MD5, LOGIN, PLAIN, or kNone.
SmtpAuthType ChooseSmtpAuth(SmtpAuthType requested, const std::vector<std::string>& offered);

// base64 of NUL user NUL password.
std::string SmtpPlainResponse(std::string_view user, std::string_view password);

// base64 of user, a blank and the lower-case hex HMAC (MD5 or SHA-1 as
// `type` says) of the decoded challenge keyed with the password.
std::string SmtpCramResponse(SmtpAuthType type, std::string_view user,
                             std::string_view password, std::string_view challenge_base64);

}  // namespace net
