// Decimal text of floating numbers, shared by Format and FloatToStr.
// Rounding is half away from zero on the decimal digits, as the run-time
// does (0.125 with two decimals gives "0.13"), not the binary
// round-half-even of printf. A result that rounds to zero carries no sign
// (Shortest excepted: it rounds nothing away).
// Non-finite values give "NAN", "INF" and "-INF".
#pragma once

#include <string>

namespace vcl::floattext {

// "-ddd.ddd" with `decimals` digits after `decimal_sep`; when `thousand_sep`
// is not 0 it separates groups of three integer digits.
std::string Fixed(double v, int decimals, char decimal_sep, char thousand_sep = 0);

// "-d.ddd...E+ddd": `precision` significant digits, exponent with sign and
// at least three digits.
std::string Scientific(double v, int precision, char decimal_sep);

// The shorter of fixed and scientific with at most `precision` significant
// digits and no trailing zeros. Scientific is used when the value has more
// than `precision` integer digits or is below 0.0001; its exponent has at
// least `min_exponent_digits` digits, and a "+" sign only when that minimum
// is not 0 ("1E20" for 0, "1E+020" for 3).
std::string General(double v, int precision, char decimal_sep, int min_exponent_digits);

// The fewest significant digits (17 at most) that read back as exactly `v`,
// in general form with no minimum exponent digits: fixed up to 15 integer
// digits and down to 0.0001, else with an exponent. Zero keeps its sign
// ("-0"), so negative zero reads back too. For the 15-digit general form
// use General(v, 15, decimal_sep, 0).
std::string Shortest(double v, char decimal_sep);

}  // namespace vcl::floattext
