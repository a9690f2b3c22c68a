// Text between UTF-8 (the system's 8-bit text, std::string everywhere) and
// UTF-16 (the wide text of COM: BSTR, OLECHAR).
//
// The 8-bit side is always UTF-8 here, so every character survives a round
// trip. Malformed input does not stop a conversion: each ill-formed UTF-8
// sequence (a stray continuation byte, a truncated or overlong sequence, an
// encoded surrogate, a value above U+10FFFF) becomes one U+FFFD per maximal
// ill-formed part, as Unicode recommends, and each unpaired UTF-16 surrogate
// becomes one U+FFFD. A NUL is an ordinary character on both sides.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace plat
