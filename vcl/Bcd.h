// TBcd: an exact decimal number of up to 64 digits in the 34-byte layout
// that row buffers store, and its conversions.
//
// Layout: Precision (the number of digits, 0 to 64), SignSpecialPlaces
// (bit 7: negative; bits 0-5: the scale, the number of fraction digits;
// bit 6 unused, written 0) and Fraction, one digit per nibble, the first
// digit in the high nibble of byte 0. The last `scale` of the `Precision`
// digits are the fraction; a scale above the precision means fraction
// digits of zero before them. Precision 0 is zero. A negative zero (sign
// set, all digits 0) is zero for every operation and prints "0".
//
// Failures, all of the run-time's exception family:
//   EBcdException          a text or double that is no number ("'%s' is
//                          not a valid BCD value"), or a TBcd that breaks
//                          the layout (precision above 64, a nibble above 9)
//   EBcdOverflowException  ("BCD overflow") a value that needs more than 64
//                          digits, more than 63 fraction digits, or more
//                          integer digits than a normalisation allows, or
//                          that does not fit the integer or currency asked
//                          for
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/Exception.h"

namespace vcl {

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "row buffers store TBcd as 34 bytes");

VCL_DECLARE_EXCEPTION(EBcdException, Exception);
VCL_DECLARE_EXCEPTION(EBcdOverflowException, EBcdException);

constexpr int kMaxBcdDigits = 64;
constexpr int kMaxBcdScale = 63;

inline bool BcdIsNegativeBit(const TBcd& bcd) { return (bcd.SignSpecialPlaces & 0x80) != 0; }
inline int BcdScale(const TBcd& bcd) { return bcd.SignSpecialPlaces & 0x3F; }
// True when every digit is 0, the sign bit aside.
bool BcdIsZero(const TBcd& bcd);

// Decimal text: "-" for a negative non-zero value, the integer digits
// without leading zeros ("0" when none), then the settings' decimal
// separator and the fraction without trailing zeros, when any remain:
// "123.45", "-0.5", "100", "0".
std::string BcdToStr(const TBcd& bcd);

// Reads blanks, an optional "+" or "-", digits with at most one of the
// settings' decimal separator (at least one digit), blanks. Leading integer
// zeros are dropped; the scale is the number of fraction digits written
// ("1.50" has precision 3 and scale 2). EBcdException for other text,
// EBcdOverflowException beyond 64 digits or 63 fraction digits, and for a
// text of more than 100,000 characters.
TBcd StrToBcd(std::string_view text);
// As StrToBcd; false instead of raising.
bool TryStrToBcd(std::string_view text, TBcd& out);

// The nearest double.
double BcdToDouble(const TBcd& bcd);
// The value's 15 significant digits (as FloatToStr shows them) taken
// exactly; fraction digits beyond 63 are cut. EBcdException for NaN and
// infinities, EBcdOverflowException above 64 integer digits.
TBcd DoubleToBcd(double value);

TBcd IntegerToBcd(int64_t value);
// Rounded half to even to a whole number; EBcdOverflowException outside
// the 64-bit range.
int64_t BcdToInt64(const TBcd& bcd);

// Currency: a signed 64-bit count of ten-thousandths.
TBcd CurrToBcd(int64_t currency);
// Rounded half to even to four decimals; EBcdOverflowException outside the
// currency range.
int64_t BcdToCurr(const TBcd& bcd);

// -1, 0 or 1 as a is less than, equal to or greater than b, by value
// (1.50 equals 1.5; -0 equals 0).
int BcdCompare(const TBcd& a, const TBcd& b);

// What NormalizeBcd does with integer digits that do not fit.
enum class BcdFit {
  kCut,    // drop them from the left (1234.5 into (5,2) gives 234.50)
  kRaise,  // raise EBcdOverflowException
};

// The value with exactly `precision` digits and `scale` fraction digits:
// fraction digits beyond the scale are cut off without rounding, missing
// digits are 0, integer digits beyond precision - scale are handled as
// `fit` says. EBcdException for a precision outside 1..64 or a scale
// outside 0..min(63, precision).
TBcd NormalizeBcd(const TBcd& bcd, int precision, int scale, BcdFit fit);

}  // namespace vcl
