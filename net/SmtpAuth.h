// The pieces of SMTP authentication (RFC 4954, 4616, 2195) that need no
// connection: the mechanisms a configuration names, choosing one and
// building the client's answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace net {

// Numbered as the configuration option stores it (0..5).
enum class SmtpAuthType : int {
  kNone = 0,
  kPlain = 1,
  kLogin = 2,
  kCramMd5 = 3,
  kCramSha1 = 4,
  // The best mechanism the server lists in its EHLO reply, in the order
  // CRAM-SHA1, CRAM-MD5, LOGIN, PLAIN; no AUTH at all when it lists none
  // of these (or answered HELO only).
  kAutoSelect = 5,
};

// Converts a stored option value; values outside 0..5 give kNone.
SmtpAuthType SmtpAuthTypeFromInt(int value);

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
