/*
 * Converts CURRENCY, an int64 count of ten-thousandths, from and to text and double. Formatting
 * works on integers alone, while the double conversions can round.
 */
#include "platform/com/com_currency.h"

#include <cmath>

#include "platform/internal/decimal_text.h"

namespace plat {

HRESULT CurrencyFromText(std::string_view text, char decimal_separator, CURRENCY* value) {
  int64_t scaled = 0;
  // The 4 is the number of decimals kept, so "12.5" arrives as 125000.
  switch (internal::ParseScaledDecimal(text, decimal_separator, 4, &scaled)) {
    case internal::DecimalResult::kOk:
      value->int64 = scaled;
      return S_OK;
    case internal::DecimalResult::kOverflow:
      return DISP_E_OVERFLOW;
    case internal::DecimalResult::kBadText:
      break;
  }
  return DISP_E_TYPEMISMATCH;
}

std::string CurrencyToText(CURRENCY value, char decimal_separator) {
  // The magnitude as unsigned, so that the smallest amount has one too.
  const uint64_t magnitude = value.int64 < 0 ? 0 - static_cast<uint64_t>(value.int64)
                                             : static_cast<uint64_t>(value.int64);
  std::string text = value.int64 < 0 ? "-" : "";
  text += std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string decimals = std::to_string(fraction);
    // Restores the leading zeros that to_string drops: for 10500 the fraction 500 becomes "0500",
    // then "05" once trimmed, giving "1.05".
    decimals.insert(0, 4 - decimals.size(), '0');
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += decimal_separator + decimals;
  }
  return text;
}

HRESULT CurrencyFromDouble(double value, CURRENCY* result) {
  // The range test below is negated because NaN fails every comparison; it must not reach the
  // cast, which is undefined for it.
  const double scaled = std::nearbyint(value * 10000.0);  // the default mode rounds half to even
  // 2^63 is exactly representable; every double below it fits an int64_t.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return DISP_E_OVERFLOW;
  result->int64 = static_cast<int64_t>(scaled);
  return S_OK;
}

// Beyond 2^53 ten-thousandths, about 900 billion, the cast itself may already round.
double CurrencyToDouble(CURRENCY value) { return static_cast<double>(value.int64) / 10000.0; }

}  // namespace plat
