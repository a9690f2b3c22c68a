// Hiding secrets in texts that are shown or logged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace net {

// What stands in place of a secret.
inline constexpr char kSecretMask[] = "********";

// `text` with every occurrence of every non-empty secret replaced: each
// stretch of text that one or more occurrences cover (they may overlap or
// touch) becomes one kSecretMask. Afterwards no secret without a "*" in it
// occurs in the result.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace net
