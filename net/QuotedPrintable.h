// Quoted-printable body encoding as the mail reports use it: the whole
// text, line ends included, becomes one escaped text cut into lines by
// soft line breaks, so the receiver shows the lines exactly as written.
#pragma once

#include <string>
#include <string_view>

namespace net {

// Every "=", every byte below 32 (CR, LF and TAB included) and every byte
// above 126 becomes "=" and two upper-case hexadecimal digits; a blank that
// ends the text becomes "=20" as well, since mail relays may drop blanks
// at the end of a line. The result is cut into lines of at most 76
// characters: each but the last is at most 75 characters followed by a
// soft line break ("=" CR LF), the last (with no "=") may hold 76, and a
// cut never falls inside an "=XX" group (it moves back before the "=").
std::string QuotedPrintableEncode(std::string_view text);

// Reverses any quoted-printable text: soft line breaks ("=" before CR LF
// or LF) vanish, "=XX" becomes its byte; an "=" not followed by two
// hexadecimal digits is kept as it stands.
std::string QuotedPrintableDecode(std::string_view text);

}  // namespace net
