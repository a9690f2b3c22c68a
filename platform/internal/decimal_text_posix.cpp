/*
 * Splits the text into a string of digits and a power of ten, then shifts the digits by that power
 * plus the scale and builds the integer in 64 unsigned bits. No floating point takes part, so the
 * only loss is in the rounding of dropped digits. Length checks come before the digits are padded
 * or added up, which keeps both steps within bounds.
 */
#include "platform/internal/decimal_text.h"

#include <string>

namespace plat::internal {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a decimal text: its digits without the separator, and the
// power of ten they are to be multiplied by.
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// An exponent this far out makes every non-zero value overflow or vanish,
// so reading stops growing it there.
constexpr int64_t kExponentCap = 100000;

bool Split(std::string_view text, char separator, Decimal* d) {
  size_t at = 0, end = text.size();
  while (at < end && static_cast<unsigned char>(text[at]) <= ' ') ++at;
  while (end > at && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  if (at < end && (text[at] == '+' || text[at] == '-')) d->negative = text[at++] == '-';
  bool seen_separator = false, seen_digit = false;
  for (; at < end; ++at) {
    const char c = text[at];
    if (IsDigit(c)) {
      seen_digit = true;
      d->digits.push_back(c);
      // Digits after the separator lower the exponent: "12.34" becomes digits 1234 with exponent
      // -2.
      if (seen_separator) --d->exponent;
    } else if (c == separator && !seen_separator) {
      seen_separator = true;
    } else {
      break;
    }
  }
  if (!seen_digit) return false;
  if (at == end) return true;
  if (text[at] != 'e' && text[at] != 'E') return false;
  ++at;
  bool negative_exponent = false;
  if (at < end && (text[at] == '+' || text[at] == '-')) negative_exponent = text[at++] == '-';
  if (at == end) return false;
  int64_t exponent = 0;
  for (; at < end; ++at) {
    if (!IsDigit(text[at])) return false;
    if (exponent < kExponentCap) exponent = exponent * 10 + (text[at] - '0');
  }
  d->exponent += negative_exponent ? -exponent : exponent;
  return true;
}

}  // namespace

DecimalResult ParseScaledDecimal(std::string_view text, char separator, int scale, int64_t* value) {
  Decimal d;
  if (!Split(text, separator, &d)) return DecimalResult::kBadText;
  const size_t first = d.digits.find_first_not_of('0');
  // With nothing but zeros the value is 0 whatever the exponent, so "0e99999" does not overflow.
  if (first == std::string::npos) {
    *value = 0;
    return DecimalResult::kOk;
  }
  std::string digits = d.digits.substr(first);
  const int64_t shift = d.exponent + scale;
  bool round_up = false;
  if (shift >= 0) {
    // Leading zeros are gone, so the length is the true size; checking it first also avoids
    // appending a huge run of zeros.
    if (static_cast<int64_t>(digits.size()) + shift > 19) return DecimalResult::kOverflow;
    digits.append(static_cast<size_t>(shift), '0');
  } else {
    // Drop the last -shift digits, rounding half to even.
    const size_t drop = -shift > static_cast<int64_t>(digits.size()) + 1 ? digits.size() + 1
                                                                          : static_cast<size_t>(-shift);
    const size_t keep = drop > digits.size() ? 0 : digits.size() - drop;
    // With more places dropped than there are digits, the value is below a tenth of a unit and
    // becomes 0. Otherwise, at scale 1, "1.25" keeps 12 and drops 5, a tie, and stays 12 because 2
    // is even; "1.35" becomes 14.
    if (drop <= digits.size()) {
      const char first_dropped = digits[keep];
      const bool rest_nonzero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
      const bool odd = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
      round_up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || odd));
    }
    digits.resize(keep);
    if (digits.size() > 19) return DecimalResult::kOverflow;
  }
  // At most 19 digits (+1): fits in unsigned 64 bits.
  uint64_t magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  if (round_up) ++magnitude;
  // A negative value may reach 2^63, one more than a positive one; negating in unsigned arithmetic
  // then gives INT64_MIN without signed overflow.
  const uint64_t limit = d.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return DecimalResult::kOverflow;
  *value = d.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return DecimalResult::kOk;
}

}  // namespace plat::internal
