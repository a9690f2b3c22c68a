// Conversions between numbers and texts with the run-time's rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vcl {

// Parses a 32-bit signed integer: optional blanks, optional sign, then
// decimal digits, or "$" / "0x" / "0X" followed by hexadecimal digits.
// Raises EConvertError "'<s>' is not a valid integer value" on anything else
// or on a value outside the 32-bit range.
int32_t StrToInt(std::string_view s);
// As StrToInt, but returns `def` instead of raising.
int32_t StrToIntDef(std::string_view s, int32_t def);
// As StrToInt; returns false instead of raising.
bool TryStrToInt(std::string_view s, int32_t& out);

// As StrToInt for 64 bits.
int64_t StrToInt64(std::string_view s);
bool TryStrToInt64(std::string_view s, int64_t& out);

std::string IntToStr(int64_t v);
// Upper-case hexadecimal with at least `digits` digits.
std::string IntToHex(uint64_t v, int digits);

// Parses a floating number: optional blanks around, sign, digits with the
// settings' decimal separator, optional exponent; a value too small to hold
// gives 0 (with its sign), one that rounds beyond the largest double is an
// error. Raises EConvertError "'<s>' is not a valid floating point value".
double StrToFloat(std::string_view s);
bool TryStrToFloat(std::string_view s, double& out);
// Shortest text that StrToFloat reads back as exactly `v` (17 significant
// digits at most) with the settings' decimal separator ("1.5", "100",
// "0.1", "0.30000000000000004", "-0"); an exponent beyond 15 integer digits
// or below 0.0001 ("1E20", "1.5E-5", "1.7976931348623157E308");
// "NAN", "INF", "-INF", which StrToFloat refuses.
std::string FloatToStr(double v);

std::string UpperCase(std::string_view s);  // ASCII only
std::string LowerCase(std::string_view s);  // ASCII only
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive
// The order of `a` and `b` with ASCII letters compared as upper case: below
// 0, 0 (SameText) or above 0. A text sorts before its longer continuations.
int CompareText(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);  // removes chars <= ' ' at both ends

}  // namespace vcl
