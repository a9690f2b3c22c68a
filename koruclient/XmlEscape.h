// The one routine that puts a value into the XML of a request.
#pragma once

#include <string>
#include <string_view>

namespace koruclient {

// `value` as element text or attribute value: "&", "<", ">", '"' and "'"
// become entities; CR and every other control character except TAB and LF
// becomes a character reference ("&#13;"), so that it reaches the reader
// as sent instead of being dropped or normalised. Other bytes pass as they
// are.
std::string XmlEscape(std::string_view value);

}  // namespace koruclient
