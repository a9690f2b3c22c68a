// Decoding of URL-encoded form values: "+" stands for a blank, "%" and two
// hexadecimal digits for one byte.
#pragma once

#include <string>
#include <string_view>

namespace net {

// Decodes the whole text. A "%" not followed by two hexadecimal digits is
// kept as it stands.
std::string UrlDecode(std::string_view text);

// Decodes one form value: the text up to (not including) the first "&".
std::string UrlDecodeFormValue(std::string_view text);

}  // namespace net
