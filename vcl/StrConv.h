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

std::string IntToStr(int64_t v);
// Upper-case hexadecimal with at least `digits` digits.
std::string IntToHex(uint64_t v, int digits);

// Parses a floating number: optional blanks around, sign, digits with the
// settings' decimal separator, optional exponent; a value too small to hold
// gives 0, one too large is an error. Raises
// EConvertError "'<s>' is not a valid floating point value".
double StrToFloat(std::string_view s);
bool TryStrToFloat(std::string_view s, double& out);
// Shortest text that reads back the same value, with at most 15
// significant digits and the settings' decimal separator ("1.5", "100",
// "0.1", "0.333333333333333"); an exponent beyond 15 integer digits or
// below 0.0001 ("1E20", "1.5E-5"); "NAN", "INF", "-INF".
std::string FloatToStr(double v);

std::string UpperCase(std::string_view s);  // ASCII only
std::string LowerCase(std::string_view s);  // ASCII only
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive
std::string Trim(std::string_view s);  // removes chars <= ' ' at both ends

}  // namespace vcl
