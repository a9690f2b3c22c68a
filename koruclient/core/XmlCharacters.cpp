#include "koruclient/core/XmlCharacters.h"

namespace koruclient {

int32_t XmlForbiddenChar(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return c;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (c == 0xEF && value.substr(i + 1, 2) == "\xBF\xBE") return 0xFFFE;
    if (c == 0xEF && value.substr(i + 1, 2) == "\xBF\xBF") return 0xFFFF;
  }
  return -1;
}

}  // namespace koruclient
