#include "net/SecretMask.h"

#include <algorithm>

namespace net {

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  // Marking first and replacing afterwards: replacing one secret at a time
  // could cut another, overlapping one and leave a part of it.
  std::vector<bool> covered(text.size(), false);
  bool any = false;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    size_t marked_to = 0;  // overlapping occurrences mark each byte once
    for (size_t pos = text.find(secret); pos != std::string_view::npos;
         pos = text.find(secret, pos + 1)) {
      for (size_t i = std::max(pos, marked_to); i < pos + secret.size(); ++i) covered[i] = true;
      marked_to = pos + secret.size();
      any = true;
    }
  }
  if (!any) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!covered[i]) {
      out += text[i];
    } else if (i == 0 || !covered[i - 1]) {
      out += kSecretMask;
    }
  }
  return out;
}

}  // namespace net
