// The characters a request's XML can carry.
#pragma once

#include <cstdint>
#include <string_view>

namespace koruclient {

// The first character of the UTF-8 text `value` that XML 1.0 cannot carry
// in any form, not even as a character reference: a control character
// other than TAB, LF and CR, or U+FFFE or U+FFFF. Its code point, or -1
// when the text has none. (XmlEscape writes CR and the other control
// characters as references; a strict reader rejects those but "&#13;".)
int32_t XmlForbiddenChar(std::string_view value);

}  // namespace koruclient
