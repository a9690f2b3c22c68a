// Card-data masking of log texts: whatever the text, no card-number element
// shows more than eight digits afterwards, a token shows at most its last
// four characters, every pattern runs (no failure text), and the masked
// text grows by at most what the replacements add (seven bytes for every
// ten bytes a pattern matches at the least).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "koruclient/core/StripCardInfo.h"

namespace {

// Calls check(content) for the content of every element `tag`, up to the
// next "<" or the end.
template <typename Check>
void ForEachContent(const std::string& text, std::string_view tag, Check check) {
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    const size_t begin = at + tag.size();
    const size_t end = std::min(text.find('<', begin), text.size());
    check(std::string_view(text).substr(begin, end - begin));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string masked = koruclient::StripCardInfo(text);

  if (masked.rfind("*******Exception", 0) == 0 && text.rfind("*******Exception", 0) != 0) {
    std::abort();
  }
  if (masked.size() > text.size() + 7 * (text.size() / 10 + 1)) std::abort();
  for (std::string_view tag : {"<PAN>", "<CardNumber>", "<CardNum>"}) {
    ForEachContent(masked, tag, [](std::string_view content) {
      size_t digits = 0;
      for (char c : content) digits += (c >= '0' && c <= '9') ? 1 : 0;
      if (digits > 8) std::abort();
    });
  }
  ForEachContent(masked, "<Token>", [](std::string_view content) {
    for (size_t i = 0; i + 4 < content.size(); ++i) {
      if (content[i] != 'x') std::abort();
    }
  });
  return 0;
}
