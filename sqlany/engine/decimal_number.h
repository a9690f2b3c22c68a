// Exact decimal numbers written as text: how DECIMAL / NUMERIC values are
// stored, and the arithmetic the engine does on them itself (comparing,
// adding, averaging) without binary floating point.
//
// A decimal text is: blanks, an optional sign, digits with at most one
// point (at least one digit), an optional exponent (e or E, a sign, digits),
// blanks. "12.50", "-.5", "1.0e+20" (as SQLite writes large doubles) are
// decimal texts; "", "abc", "1.2.3", "0x10" are not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sqlany {

// The parts of a decimal text, as views into it.
struct DecimalParts {
  bool negative = false;
  std::string_view whole;     // digits before the point, as written
  std::string_view fraction;  // digits after the point, as written
  int64_t exponent = 0;
};

// false when text is no decimal text (or its exponent is beyond +-10^6).
bool SplitDecimal(std::string_view text, DecimalParts* out);

// -1, 0 or 1 as a is less than, equal to or greater than b in value:
// "12.5" equals "12.50" and "-0" equals "0". Allocates nothing.
int CompareDecimal(const DecimalParts& a, const DecimalParts& b);

// A decimal number that owns its digits: the value is digits * 10^-scale.
struct DecimalNumber {
  bool negative = false;  // never set for zero
  std::string digits;     // without leading zeros; "" is zero
  int scale = 0;          // >= 0; may exceed digits.size() ("0.005": "5", 3)

  bool IsZero() const { return digits.empty(); }
};

// The most digits (before and after the point) a number may take: a double
// written out in full needs at most 309 before or 340 after it.
inline constexpr int kMaxDecimalDigits = 400;

// parts as a number, keeping every fraction digit written; false when it
// would need more than kMaxDecimalDigits digits.
bool MakeDecimal(const DecimalParts& parts, DecimalNumber* out);
// Both steps; false for a text that is no decimal text.
bool ParseDecimal(std::string_view text, DecimalNumber* out);
// A double's value with at most 15 significant digits, as SQLite shows
// doubles ("%.15g"), written out without exponent. false for NaN and
// infinities.
bool DecimalFromDouble(double value, DecimalNumber* out);
DecimalNumber DecimalFromInteger(int64_t value);

// Written out without exponent, with exactly `scale` fraction digits:
// "-0.005", "12.50", "100".
std::string DecimalText(const DecimalNumber& n);

DecimalNumber AddDecimal(const DecimalNumber& a, const DecimalNumber& b);
DecimalNumber NegateDecimal(DecimalNumber n);

// n divided by count (> 0), rounded half away from zero to `scale`
// fraction digits (at least n.scale).
DecimalNumber DivideDecimal(const DecimalNumber& n, int64_t count, int scale);

// n without its trailing fraction zeros, keeping at least keep_scale
// fraction digits.
DecimalNumber TrimDecimal(DecimalNumber n, int keep_scale);

// n as an integer when it has no fraction digits and fits; false
// otherwise.
bool DecimalToInteger(const DecimalNumber& n, int64_t* out);

// The whole part of n (cut toward zero). Exact for every value below
// 2^64 in magnitude; larger values give a value beyond every 64-bit range.
long double DecimalWholePart(const DecimalNumber& n);

}  // namespace sqlany
