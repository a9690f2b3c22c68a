/*
 * Decodes URL-encoded text in one pass from left to right, so decoded bytes are not decoded again.
 */
#include "net/UrlDecode.h"

#include "net/Md5.h"

namespace net {

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // Both digits must lie inside the text: "%41" gives "A", while "%4" at the end stays as it
      // is.
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      out += char(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UrlDecodeFormValue(std::string_view text) {
  // Without an "&", find gives npos and substr takes the whole text. Cutting before decoding keeps
  // an encoded "%26" in the value.
  return UrlDecode(text.substr(0, text.find('&')));
}

}  // namespace net
