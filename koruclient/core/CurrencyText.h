// Amounts as decimal text and as CURRENCY: a signed 64-bit integer that
// counts ten-thousandths. Texts always use "." as decimal separator, on the
// wire and in answers, whatever the machine's settings: an amount must not
// change its value with the locale of the machine that reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/Exception.h"

namespace koruclient {

using TCurrency = int64_t;  // ten-thousandths

inline constexpr TCurrency kCurrencyScale = 10000;

// An exact decimal number: the digits of `text` without sign, point or
// leading zeros, and the power of ten that scales them.
struct TDecimalText {
  bool fNegative = false;
  std::string fDigits;   // "" for zero
  int fFractionDigits = 0;  // how many of fDigits stand after the point
};

// Reads a decimal text: blanks around it, an optional sign, digits with at
// most one "." (at least one digit in all), no exponent and no thousands
// separators. False for anything else.
bool ParseDecimalText(std::string_view text, TDecimalText* number);

// As ParseDecimalText, raising EConvertError
// "'<text>' is not a valid floating point value" for anything else.
TDecimalText DecimalFromText(std::string_view text);

// The text as CURRENCY, rounded to the nearest ten-thousandth with halves
// going to the even neighbour. Raises as DecimalFromText, and EConvertError
// "'<text>' is out of the range of currency values" for one beyond the
// 64-bit range.
TCurrency CurrencyFromText(std::string_view text);

// An amount of an answer: as CurrencyFromText, except that an empty text
// (or one of blanks only), as a missing element gives, counts as 0.
TCurrency CurrencyFromAnswerText(std::string_view text);

// The shortest decimal text with "." that reads back as `value`: "12.3456",
// "-0.5", "100".
std::string CurrencyToText(TCurrency value);

// True when the decimal number is below `minimum` ten-thousandths, compared
// exactly (0.09999 is below 0.10; 0.10 and 0.100000 are not).
bool DecimalIsBelow(const TDecimalText& number, TCurrency minimum);

}  // namespace koruclient
