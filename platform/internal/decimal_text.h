// Exact reading of decimal number text, shared by the CURRENCY and integer
// conversions of the COM layer.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat::internal {

enum class DecimalResult { kOk, kBadText, kOverflow };

// Reads `text` (blanks around, sign, digits with at most one `separator`,
// an optional exponent; at least one digit) and gives its value times
// 10^scale, rounded half to even, in *value. kOverflow when the result does
// not fit an int64_t; kBadText for other text. *value is set only on kOk.
DecimalResult ParseScaledDecimal(std::string_view text, char separator, int scale, int64_t* value);

}  // namespace plat::internal
