/*
 * Picks an SMTP login mechanism and builds the client's answers as base64 text. It keeps no state
 * and touches no connection: the caller chooses a type, sends its name, and passes in any
 * challenge the server returned.
 */
#include "net/SmtpAuth.h"

#include <algorithm>

#include "net/Base64.h"
#include "net/Md5.h"

namespace net {

SmtpAuthType SmtpAuthTypeFromInt(int value) {
  if (value < 0 || value > 5) return SmtpAuthType::kNone;
  return static_cast<SmtpAuthType>(value);
}

const char* SmtpAuthMechanismName(SmtpAuthType type) {
  switch (type) {
    case SmtpAuthType::kPlain: return "PLAIN";
    case SmtpAuthType::kLogin: return "LOGIN";
    case SmtpAuthType::kCramMd5: return "CRAM-MD5";
    case SmtpAuthType::kCramSha1: return "CRAM-SHA1";
    default: return "";
  }
}

SmtpAuthType ChooseSmtpAuth(SmtpAuthType requested, const std::vector<std::string>& offered) {
  // An explicit choice is returned without a look at `offered`.
  if (requested != SmtpAuthType::kAutoSelect) return requested;
  // The order of this list is the preference; the first one offered wins.
  for (SmtpAuthType t : {SmtpAuthType::kCramSha1, SmtpAuthType::kCramMd5,
                         SmtpAuthType::kLogin, SmtpAuthType::kPlain}) {
    if (std::find(offered.begin(), offered.end(), SmtpAuthMechanismName(t)) != offered.end())
      return t;
  }
  return SmtpAuthType::kNone;
}

std::string SmtpPlainResponse(std::string_view user, std::string_view password) {
  std::string raw;
  // Appended as single characters, because a NUL inside a string literal would end it early.
  raw += '\0';
  raw += user;
  raw += '\0';
  raw += password;
  return Base64Encode(raw);
}

std::string SmtpCramResponse(SmtpAuthType type, std::string_view user,
                             std::string_view password, std::string_view challenge_base64) {
  std::string challenge = Base64Decode(challenge_base64);
  // The password is the key and the decoded challenge the data; any type but kCramSha1 uses MD5.
  std::string mac = type == SmtpAuthType::kCramSha1 ? HmacSha1(password, challenge)
                                                    : HmacMd5(password, challenge);
  return Base64Encode(std::string(user) + " " + HexLower(mac));
}

}  // namespace net
