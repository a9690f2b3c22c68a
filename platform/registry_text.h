// Registry values as text, the way regtool reads and prints them.
//
// DWORD: decimal, or "0x" and 1 to 8 hex digits; 0 to 4294967295, no sign,
// no blanks. Binary: pairs of hex digits, optionally separated by blanks,
// commas or colons ("00 ff 10", "00ff10", "00:FF:10").
//
// The escaped form puts any text on one line and back: "\" becomes "\\",
// line feed "\n", carriage return "\r", tab "\t", every other byte below
// 0x20 and 0x7F "\xHH" (two hex digits); all other bytes stay as they are.
// Reading it back accepts exactly these escapes (hex digits in either case).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::regtext {

bool ParseDword(std::string_view text, uint32_t* value);
bool ParseBinary(std::string_view text, std::vector<uint8_t>* bytes);

std::string Escape(std::string_view raw);
// False (and *raw unspecified) on a backslash that starts no escape above.
bool Unescape(std::string_view text, std::string* raw);

// A stored value as text: REG_SZ and REG_EXPAND_SZ without their trailing
// NUL (escaped when `escaped`), a 4-byte REG_DWORD in decimal, anything else
// as hex bytes separated by blanks.
std::string FormatValue(uint32_t type, const std::vector<uint8_t>& data, bool escaped);

}  // namespace plat::regtext
