/*
 * Parses decimal texts, compares them, and adds, divides and trims them as strings of base-10
 * digits. SplitDecimal cuts a text into views, which CompareDecimal reads directly and MakeDecimal
 * copies into a number that owns its digits; the views point into the caller's text, so that text
 * must outlive them. Parsed non-zero values, sums and quotients pass through Normalised, which
 * gives the form the rest relies on: no leading zeros, and zero as an empty string without a sign.
 */
#include "sqlany/engine/decimal_number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sqlany {
namespace {

constexpr int64_t kMaxExponent = 1000000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The significant digits of parts: whole and fraction read as one run,
// from its first non-zero digit. `point` is where the point stands,
// counted in digits from that first one (negative: zeros between them).
struct Significant {
  const DecimalParts* parts;
  size_t first;   // index of the first non-zero digit in the run
  size_t length;  // of the run
  int64_t point;

  char At(size_t i) const {  // digit i after `first`; '0' past the end
    size_t at = first + i;
    if (at >= length) return '0';
    return at < parts->whole.size() ? parts->whole[at] : parts->fraction[at - parts->whole.size()];
  }
};

// false for zero.
bool FindSignificant(const DecimalParts& p, Significant* out) {
  const size_t length = p.whole.size() + p.fraction.size();
  // For "0.0012" the run is "00012", so first is 3 and point is 1 + 0 - 3 = -2. An exponent just
  // shifts point: "12e-4" gives 2 - 4 - 0 = -2 as well, which makes the two comparable.
  size_t first = 0;
  while (first < length &&
         (first < p.whole.size() ? p.whole[first] : p.fraction[first - p.whole.size()]) == '0')
    ++first;
  if (first == length) return false;
  *out = Significant{&p, first, length,
                     static_cast<int64_t>(p.whole.size()) + p.exponent - static_cast<int64_t>(first)};
  return true;
}

int CompareMagnitude(const std::string& a, const std::string& b) {  // same length
  // Text order is number order only at equal length: "9" sorts after "10".
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The digits of n scaled to `scale` (>= n.scale) fraction digits.
std::string Scaled(const DecimalNumber& n, int scale) {
  return n.digits + std::string(static_cast<size_t>(scale - n.scale), '0');
}

std::string AddDigits(const std::string& a, const std::string& b) {
  std::string sum;
  int carry = 0;
  // The carry keeps the loop going past the longer number: "999" + "1" takes a fourth round for
  // the leading 1.
  for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int d = carry;
    if (i < a.size()) d += a[a.size() - 1 - i] - '0';
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    sum.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  std::reverse(sum.begin(), sum.end());
  return sum;
}

// a - b for a >= b.
std::string SubtractDigits(const std::string& a, const std::string& b) {
  // Since a >= b, no borrow is left after the top digit. Leading zeros can remain ("1000" - "999"
  // gives "0001"); Normalised strips them.
  std::string diff;
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int d = a[a.size() - 1 - i] - '0' - borrow;
    if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
    borrow = d < 0 ? 1 : 0;
    diff.push_back(static_cast<char>('0' + d + 10 * borrow));
  }
  std::reverse(diff.begin(), diff.end());
  return diff;
}

DecimalNumber Normalised(bool negative, std::string digits, int scale) {
  size_t zeros = digits.find_first_not_of('0');
  digits.erase(0, zeros == std::string::npos ? digits.size() : zeros);
  DecimalNumber n;
  n.negative = negative && !digits.empty();
  n.digits = std::move(digits);
  n.scale = scale;
  return n;
}

}  // namespace

bool SplitDecimal(std::string_view text, DecimalParts* out) {
  size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  DecimalParts p;
  if (i < end && (text[i] == '-' || text[i] == '+')) p.negative = text[i++] == '-';
  size_t begin = i;
  while (i < end && IsDigit(text[i])) ++i;
  p.whole = text.substr(begin, i - begin);
  if (i < end && text[i] == '.') {
    begin = ++i;
    while (i < end && IsDigit(text[i])) ++i;
    p.fraction = text.substr(begin, i - begin);
  }
  if (p.whole.empty() && p.fraction.empty()) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == end || !IsDigit(text[i])) return false;
    for (; i < end && IsDigit(text[i]); ++i) {
      // The limit is tested after each digit, so the value peaks at 10000009 before it is refused
      // and cannot overflow, however many digits follow.
      p.exponent = p.exponent * 10 + (text[i] - '0');
      if (p.exponent > kMaxExponent) return false;
    }
    if (negative) p.exponent = -p.exponent;
  }
  if (i != end) return false;
  *out = p;
  return true;
}

int CompareDecimal(const DecimalParts& a, const DecimalParts& b) {
  Significant x{}, y{};
  const bool x_zero = !FindSignificant(a, &x), y_zero = !FindSignificant(b, &y);
  const int x_sign = x_zero ? 0 : a.negative ? -1 : 1;
  const int y_sign = y_zero ? 0 : b.negative ? -1 : 1;
  if (x_sign != y_sign) return x_sign < y_sign ? -1 : 1;
  if (x_sign == 0) return 0;
  int magnitude = 0;
  // Both runs start with a non-zero digit, so the one whose point stands further right is larger
  // whatever its digits: 10 (point 2) beats 9.9 (point 1). With equal points the digits decide,
  // the shorter run read as padded with zeros.
  if (x.point != y.point) {
    magnitude = x.point < y.point ? -1 : 1;
  } else {
    const size_t digits = std::max(x.length - x.first, y.length - y.first);
    for (size_t i = 0; i < digits && magnitude == 0; ++i) {
      char c = x.At(i), d = y.At(i);
      if (c != d) magnitude = c < d ? -1 : 1;
    }
  }
  return x_sign * magnitude;
}

bool MakeDecimal(const DecimalParts& parts, DecimalNumber* out) {
  // value = (whole fraction) * 10^(exponent - fraction digits)
  const int64_t scale = static_cast<int64_t>(parts.fraction.size()) - parts.exponent;
  const int64_t written = static_cast<int64_t>(parts.whole.size() + parts.fraction.size());
  Significant s{};
  if (!FindSignificant(parts, &s)) {  // zero keeps its fraction digits ("0.00")
    *out = DecimalNumber{};
    // A positive exponent can make scale negative ("0e5" gives -5) and a negative one can make it
    // huge, hence the clamp at both ends.
    out->scale = static_cast<int>(std::clamp<int64_t>(scale, 0, kMaxDecimalDigits));
    return true;
  }
  // Digits before the point plus fraction digits must fit: "1e400" has point 401 and is refused.
  // This also bounds the zeros appended below, as -scale is less than `before`. The second test
  // stops long runs of leading zeros, which the first does not count.
  const int64_t before = std::max<int64_t>(s.point, 0);
  if (before + std::max<int64_t>(scale, 0) > kMaxDecimalDigits ||
      written > 4 * static_cast<int64_t>(kMaxDecimalDigits))
    return false;
  std::string digits;
  digits.reserve(static_cast<size_t>(written + std::max<int64_t>(-scale, 0)));
  digits.append(parts.whole);
  digits.append(parts.fraction);
  // "1.5e3" has scale 1 - 3 = -2, so "15" becomes "1500" with scale 0.
  if (scale < 0) digits.append(static_cast<size_t>(-scale), '0');
  *out = Normalised(parts.negative, std::move(digits), static_cast<int>(std::max<int64_t>(scale, 0)));
  return true;
}

bool ParseDecimal(std::string_view text, DecimalNumber* out) {
  DecimalParts parts;
  return SplitDecimal(text, &parts) && MakeDecimal(parts, out);
}

bool DecimalFromDouble(double value, DecimalNumber* out) {
  if (!std::isfinite(value)) return false;
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return ParseDecimal(text, out);
}

DecimalNumber DecimalFromInteger(int64_t value) {
  // The magnitude of INT64_MIN does not fit int64: it is taken unsigned.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return Normalised(value < 0, std::to_string(magnitude), 0);
}

std::string DecimalText(const DecimalNumber& n) {
  std::string text = n.negative ? "-" : "";
  if (n.scale == 0) return text + (n.IsZero() ? "0" : n.digits);
  std::string digits = n.digits;
  // Pads to at least one digit before the point: "5" with scale 3 becomes "0005", then "0.005".
  if (digits.size() < static_cast<size_t>(n.scale) + 1)
    digits.insert(0, static_cast<size_t>(n.scale) + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<size_t>(n.scale), 1, '.');
  return text + digits;
}

DecimalNumber AddDecimal(const DecimalNumber& a, const DecimalNumber& b) {
  const int scale = std::max(a.scale, b.scale);
  std::string x = Scaled(a, scale), y = Scaled(b, scale);
  if (a.negative == b.negative) return Normalised(a.negative, AddDigits(x, y), scale);
  // Signs differ, so the smaller magnitude is taken from the larger and the larger one's sign
  // wins. Equal widths are what CompareMagnitude needs; 5 + -5 ends as plain zero because
  // Normalised drops the sign.
  const size_t width = std::max(x.size(), y.size());
  x.insert(0, width - x.size(), '0');
  y.insert(0, width - y.size(), '0');
  if (CompareMagnitude(x, y) >= 0) return Normalised(a.negative, SubtractDigits(x, y), scale);
  return Normalised(b.negative, SubtractDigits(y, x), scale);
}

DecimalNumber NegateDecimal(DecimalNumber n) {
  n.negative = !n.negative && !n.IsZero();
  return n;
}

DecimalNumber DivideDecimal(const DecimalNumber& n, int64_t count, int scale) {
  scale = std::max(scale, n.scale);
  // One digit more than asked, for the rounding.
  const std::string dividend = Scaled(n, scale + 1);
  // Long division, digit by digit. The rest can come close to 2^63, so rest * 10 needs more than
  // 64 bits. A count of zero would divide by zero.
  const auto divisor = static_cast<unsigned __int128>(count);
  std::string quotient;
  unsigned __int128 rest = 0;
  for (char c : dividend) {
    rest = rest * 10 + static_cast<unsigned>(c - '0');
    quotient.push_back(static_cast<char>('0' + static_cast<int>(rest / divisor)));
    rest %= divisor;
  }
  // 2 / 3 at scale 2 divides "2000" into "0666"; the last 6 rounds up and is dropped, and 0.66 +
  // 0.01 gives 0.67.
  const bool up = !quotient.empty() && quotient.back() >= '5';
  if (!quotient.empty()) quotient.pop_back();
  DecimalNumber result = Normalised(n.negative, quotient, scale);
  if (up) {
    // The unit carries n's own sign because result may have lost it: -1 / 200 at scale 2 is cut to
    // an unsigned zero, and adding -0.01 still rounds away from zero.
    DecimalNumber unit = Normalised(n.negative, "1", scale);
    result = AddDecimal(result, unit);
  }
  return result;
}

DecimalNumber TrimDecimal(DecimalNumber n, int keep_scale) {
  while (n.scale > keep_scale && !n.digits.empty() && n.digits.back() == '0') {
    n.digits.pop_back();
    --n.scale;
  }
  // Zero has no digits for the loop to strip, so its scale is lowered directly: "0.0000" kept at 2
  // becomes "0.00".
  if (n.digits.empty()) n.scale = std::min(n.scale, std::max(keep_scale, 0));
  return n;
}

bool DecimalToInteger(const DecimalNumber& n, int64_t* out) {
  // "5.00" is refused for its scale of 2 until TrimDecimal has brought that to 0. Nineteen digits
  // stay below 2^64, so the sum below cannot wrap.
  if (n.scale != 0 || n.digits.size() > 19) return false;
  uint64_t magnitude = 0;
  for (char c : n.digits) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  const uint64_t limit = n.negative ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  if (magnitude > limit) return false;
  *out = n.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

long double DecimalWholePart(const DecimalNumber& n) {
  const size_t whole = n.digits.size() > static_cast<size_t>(n.scale)
                           ? n.digits.size() - static_cast<size_t>(n.scale)
                           : 0;
  // Without leading zeros, 21 whole digits mean at least 10^20, which is beyond 2^64.
  if (whole > 20) return n.negative ? -HUGE_VALL : HUGE_VALL;
  unsigned __int128 magnitude = 0;
  for (size_t i = 0; i < whole; ++i) magnitude = magnitude * 10 + static_cast<unsigned>(n.digits[i] - '0');
  const auto value = static_cast<long double>(magnitude);
  return n.negative ? -value : value;
}

}  // namespace sqlany
