// The one routine that puts a value into the XML of a request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace koruclient {

// `value` as element text or attribute value: "&", "<", ">", '"' and "'"
// become entities; CR and every other control character except TAB and LF
// becomes a character reference ("&#13;"), so that it reaches the reader
// as sent instead of being dropped or normalised. Other bytes pass as they
// are. A control character other than TAB, LF and CR makes no XML 1.0 a
// strict reader accepts, even as a reference: callers refuse such a value
// first (XmlForbiddenChar).
std::string XmlEscape(std::string_view value);

// The first character of the UTF-8 text `value` that XML 1.0 cannot carry
// in any form: a control character other than TAB, LF and CR, or U+FFFE or
// U+FFFF. Its code point, or -1 when the text has none.
int32_t XmlForbiddenChar(std::string_view value);

}  // namespace koruclient
