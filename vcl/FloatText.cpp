/*
 * Turns doubles into decimal text by way of a digit string and a decimal exponent. Each public
 * function first answers non-finite values, then expands the value with ToDigits, rounds on the
 * decimal digits and lays out the result. Rounding must precede layout, because it can raise the
 * exponent or leave zero, and both the sign and the choice of notation depend on that.
 */
#include "vcl/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace vcl::floattext {
namespace {

// A finite value as decimal digits: 0.d1d2d3... x 10^exponent.
struct Digits {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  // Places the point relative to the first digit: 1250 is "125" with exponent 4, and 0.05 is "5"
  // with exponent -1.
  int exponent = 0;
};

void StripTrailingZeros(Digits& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// 17 significant digits hold every double exactly enough to round again.
Digits ToDigits(double v) {
  Digits d;
  d.negative = std::signbit(v);
  if (v == 0) return d;
  char buf[64];
  // A precision of 16 counts the digits after the point, so 17 are produced in all.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 16);
  std::string_view text(buf, res.ptr - buf);  // "d.dddddddddddddddde+XX"
  size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') d.digits += c;
  int exp10 = 0;
  // from_chars does not accept a leading "+", so it is stepped over; a "-" is left for it to read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exp10);
  // Scientific form has one digit before the point and Digits has none, hence the extra one.
  d.exponent = exp10 + 1;
  StripTrailingZeros(d);
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void KeepDigits(Digits& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  // The first digit lies beyond the rounding position, so the value is under half a unit and
  // becomes zero: 0.0006 to two decimals has keep -1.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      // Every kept digit was 9, or none was kept. 9.99 to one decimal turns "99" into "100" with
      // exponent 2, which is 10; 0.006 to two decimals has keep 0 and becomes 0.01.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(d);
}

void RoundToSignificant(Digits& d, int count) { KeepDigits(d, count); }
// The exponent counts the integer digits, so 12.345 to two decimals keeps 2 + 2 digits.
void RoundToDecimals(Digits& d, int decimals) { KeepDigits(d, d.exponent + decimals); }

char DigitAt(const Digits& d, int index) {
  // Positions outside the stored digits read as zero, which restores stripped trailing zeros and
  // the zeros after the point in values such as 0.05.
  return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
}

std::string Sign(const Digits& d) { return d.negative && !d.digits.empty() ? "-" : ""; }

std::string IntegerPart(const Digits& d, char thousand_sep) {
  if (d.exponent <= 0) return "0";
  std::string out;
  for (int i = 0; i < d.exponent; ++i) {
    // Groups are counted from the right: 1234567 gets separators where six and three digits
    // remain.
    if (thousand_sep && i > 0 && (d.exponent - i) % 3 == 0) out += thousand_sep;
    out += DigitAt(d, i);
  }
  return out;
}

std::string FractionPart(const Digits& d, int decimals) {
  std::string out;
  for (int i = 0; i < decimals; ++i) out += DigitAt(d, d.exponent + i);
  return out;
}

std::string ExponentText(int exp, int min_digits, bool plus) {
  std::string out = "E";
  if (exp < 0) out += '-';
  else if (plus) out += '+';
  std::string digits = std::to_string(std::abs(exp));
  if (static_cast<int>(digits.size()) < min_digits) out.append(min_digits - digits.size(), '0');
  return out + digits;
}

const char* NonFinite(double v) {
  // NaN is tested first because it fails every ordering comparison and would otherwise come out as
  // "INF".
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

std::string GeneralFromDigits(const Digits& d, int precision, char decimal_sep,
                              int min_exponent_digits) {
  if (d.digits.empty()) return "0";
  int count = static_cast<int>(d.digits.size());
  // 0.0001 has exponent -3 and stays fixed; 0.00001 has -4 and takes an exponent.
  if (d.exponent > precision || d.exponent < -3) {
    std::string out = Sign(d) + d.digits[0];
    if (count > 1) out += decimal_sep + d.digits.substr(1);
    return out + ExponentText(d.exponent - 1, min_exponent_digits, min_exponent_digits != 0);
  }
  std::string out = Sign(d) + IntegerPart(d, 0);
  // Zero or negative for whole numbers: 1200 has 2 digits and exponent 4, so no separator is
  // written.
  int decimals = count - d.exponent;
  if (decimals > 0) out += decimal_sep + FractionPart(d, decimals);
  return out;
}

bool ReadsBackAs(const Digits& d, double v) {
  std::string text = "0." + d.digits + "e" + std::to_string(d.exponent);
  double back = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), back);
  // Rounding up near the largest double can overflow; such a candidate is rejected.
  if (res.ec != std::errc()) return false;
  return (d.negative ? -back : back) == v;
}

}  // namespace

std::string Fixed(double v, int decimals, char decimal_sep, char thousand_sep) {
  if (!std::isfinite(v)) return NonFinite(v);
  Digits d = ToDigits(v);
  RoundToDecimals(d, decimals);
  std::string out = Sign(d) + IntegerPart(d, thousand_sep);
  if (decimals > 0) out += decimal_sep + FractionPart(d, decimals);
  return out;
}

std::string Scientific(double v, int precision, char decimal_sep) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (precision < 1) precision = 1;
  Digits d = ToDigits(v);
  RoundToSignificant(d, precision);
  std::string out = Sign(d) + DigitAt(d, 0);
  if (precision > 1) {
    out += decimal_sep;
    for (int i = 1; i < precision; ++i) out += DigitAt(d, i);
  }
  // Zero has exponent 0 in Digits, so subtracting one would print it as E-001.
  int exp = d.digits.empty() ? 0 : d.exponent - 1;
  return out + ExponentText(exp, 3, true);
}

std::string General(double v, int precision, char decimal_sep, int min_exponent_digits) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (precision < 1) precision = 1;
  Digits d = ToDigits(v);
  // Notation is chosen on the rounded value: 999.9 at precision 3 becomes 1000, now four integer
  // digits, and gives "1E3".
  RoundToSignificant(d, precision);
  return GeneralFromDigits(d, precision, decimal_sep, min_exponent_digits);
}

std::string Shortest(double v, char decimal_sep) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  // Beyond this many integer digits the text takes an exponent.
  const int kFixedIntegerDigits = 15;
  const Digits exact = ToDigits(v);  // 17 digits at most, which always read back
  Digits d = exact;
  for (int count = 1; count < static_cast<int>(exact.digits.size()); ++count) {
    // Each try rounds the full digits again, since rounding an already rounded value could carry
    // twice.
    Digits fewer = exact;
    RoundToSignificant(fewer, count);
    if (ReadsBackAs(fewer, v)) {
      d = fewer;
      break;
    }
  }
  return GeneralFromDigits(d, kFixedIntegerDigits, decimal_sep, 0);
}

}  // namespace vcl::floattext
