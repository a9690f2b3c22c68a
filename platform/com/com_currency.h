// CURRENCY amounts from and to decimal text, exactly.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com_variant.h"

namespace plat {

// Reads a decimal amount: optional blanks (any character up to ' ') around
// it, an optional "+" or "-", digits with at most one `decimal_separator`
// (at least one digit in all), and an optional exponent ("e" or "E", an
// optional sign, digits). The text is taken exactly as written and rounded
// to four decimals half to even ("0.00005" gives 0, "0.00015" gives 0.0002),
// with no detour through floating point. DISP_E_TYPEMISMATCH for other
// text, DISP_E_OVERFLOW for an amount beyond +-922337203685477.5807;
// *value is unchanged on failure.
HRESULT CurrencyFromText(std::string_view text, char decimal_separator, CURRENCY* value);

// The amount with up to four decimals and no trailing zeros: "12.3456",
// "-0.5", "40"; exactly what CurrencyFromText reads back.
std::string CurrencyToText(CURRENCY value, char decimal_separator);

// `value` times 10,000 rounded half to even; DISP_E_OVERFLOW for NaN,
// infinities and amounts beyond the range.
HRESULT CurrencyFromDouble(double value, CURRENCY* result);

// The nearest double.
double CurrencyToDouble(CURRENCY value);

}  // namespace plat
