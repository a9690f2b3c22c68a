/*
 * Converts between decimal text and 64-bit counts of ten-thousandths without passing through
 * floating point. Text is first parsed into a sign, a digit string without leading zeros and a
 * count of fraction digits; rounding, range checks and the comparison with a minimum then work on
 * that form. The parser gives zero as an empty digit string without a sign, and the later steps
 * depend on this.
 */
#include "koruclient/core/CurrencyText.h"

#include <cstddef>

#include "vcl/Format.h"

namespace koruclient {

namespace {

constexpr int kScaleDigits = 4;  // kCurrencyScale is 10^4
constexpr uint64_t kMagnitudeOfMin = uint64_t{1} << 63;  // of INT64_MIN

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void RaiseNotANumber(std::string_view text) {
  throw vcl::EConvertError(vcl::Format("'%s' is not a valid floating point value", {text}));
}

[[noreturn]] void RaiseOutOfRange(std::string_view text) {
  throw vcl::EConvertError(vcl::Format("'%s' is out of the range of currency values", {text}));
}

// Whether the dropped digits `rest` (the first one worth half a unit of the
// last kept digit) round the kept value up, halves going to the even one.
bool RoundsUp(std::string_view rest, bool kept_is_odd) {
  if (rest.empty() || rest[0] < '5') return false;
  if (rest[0] > '5') return true;
  // A first digit of 5 is a tie only when nothing but zeros follows: 50 is a tie, 501 is above
  // half.
  if (rest.find_first_not_of('0', 1) != std::string_view::npos) return true;
  return kept_is_odd;
}

// Compares two digit strings without leading zeros by value.
int CompareDigits(std::string_view a, std::string_view b) {
  // Without leading zeros the longer string is the larger number; at equal length, character order
  // is numeric order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

std::string StripLeadingZeros(std::string digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

}  // namespace

// *number is written only on success; a failed parse leaves it as it was.
bool ParseDecimalText(std::string_view text, TDecimalText* number) {
  text = TrimBlanks(text);
  TDecimalText result;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    result.fNegative = text[0] == '-';
    text.remove_prefix(1);
  }
  bool seen_point = false;
  bool seen_digit = false;
  std::string digits;
  for (char c : text) {
    if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (c >= '0' && c <= '9') {
      seen_digit = true;
      digits += c;
      // Counted before leading zeros are stripped, so 0.05 gives the digit 5 with two fraction
      // digits.
      if (seen_point) ++result.fFractionDigits;
    } else {
      return false;
    }
  }
  if (!seen_digit) return false;
  result.fDigits = StripLeadingZeros(std::move(digits));
  // Text such as -0.00 loses its sign here, so later sign tests need no special case for zero.
  if (result.fDigits.empty()) result.fNegative = false;
  *number = std::move(result);
  return true;
}

TDecimalText DecimalFromText(std::string_view text) {
  TDecimalText number;
  if (!ParseDecimalText(text, &number)) RaiseNotANumber(text);
  return number;
}

TCurrency CurrencyFromText(std::string_view text) {
  const TDecimalText number = DecimalFromText(text);
  std::string_view digits = number.fDigits;
  std::string kept(digits);
  bool up = false;
  if (number.fFractionDigits > kScaleDigits) {
    const size_t dropped = static_cast<size_t>(number.fFractionDigits - kScaleDigits);
    const size_t keep = digits.size() > dropped ? digits.size() - dropped : 0;
    kept = std::string(digits.substr(0, keep));
    // Puts back zeros that were stripped in front of the dropped digits: 0.000001 has the digit 1
    // but drops two places, so the rest is 01 and rounds down.
    const std::string rest = std::string(dropped - (digits.size() - keep), '0').append(
        digits.substr(keep));
    // 0.00015 keeps 1 and drops 5, and as 1 is odd it becomes 2 units; 0.00005 keeps nothing,
    // which counts as even, and becomes 0.
    up = RoundsUp(rest, !kept.empty() && (kept.back() - '0') % 2 == 1);
  } else {
    kept.append(static_cast<size_t>(kScaleDigits - number.fFractionDigits), '0');
  }
  // Zero padded to 0000 becomes empty again, and the length check below then counts significant
  // digits only.
  kept = StripLeadingZeros(std::move(kept));
  // 2^63 has 19 digits; anything longer is out of range before it is read.
  if (kept.size() > 19) RaiseOutOfRange(text);
  // 19 digits fit an unsigned 64-bit value; its top half is out of range.
  uint64_t units = 0;
  for (char c : kept) units = units * 10 + static_cast<uint64_t>(c - '0');
  if (up) ++units;  // at most 10^19, which still fits
  const uint64_t limit = number.fNegative ? kMagnitudeOfMin : kMagnitudeOfMin - 1;
  if (units > limit) RaiseOutOfRange(text);
  if (!number.fNegative) return static_cast<TCurrency>(units);
  // Negating 2^63 as a signed value would overflow, so that magnitude maps to INT64_MIN directly.
  return units == kMagnitudeOfMin ? INT64_MIN : -static_cast<TCurrency>(units);
}

TCurrency CurrencyFromAnswerText(std::string_view text) {
  if (TrimBlanks(text).empty()) return 0;
  return CurrencyFromText(text);
}

std::string CurrencyToText(TCurrency value) {
  const bool negative = value < 0;
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / kCurrencyScale);
  std::string fraction = std::to_string(magnitude % kCurrencyScale);
  // 5 units need the padding to read 0.0005 rather than 0.5.
  fraction.insert(0, kScaleDigits - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

bool DecimalIsBelow(const TDecimalText& number, TCurrency minimum) {
  const bool minimum_negative = minimum < 0;
  const bool number_negative = number.fNegative;  // never set for zero
  if (number_negative != minimum_negative) return number_negative;
  // Same sign: compare magnitudes at a common scale.
  const int scale = number.fFractionDigits > kScaleDigits ? number.fFractionDigits : kScaleDigits;
  // 0.09999 against 1000 units: the scale is 5, the sides become 9999 and 10000, and the shorter
  // one is below.
  std::string a = number.fDigits;
  a.append(static_cast<size_t>(scale - number.fFractionDigits), '0');
  const uint64_t m = minimum_negative ? uint64_t{0} - static_cast<uint64_t>(minimum)
                                      : static_cast<uint64_t>(minimum);
  std::string b = m == 0 ? std::string() : std::to_string(m);
  // Zero stays empty so that it equals a zero number, whose appended zeros are stripped below.
  if (!b.empty()) b.append(static_cast<size_t>(scale - kScaleDigits), '0');
  a = StripLeadingZeros(std::move(a));
  const int order = CompareDigits(a, b);
  return number_negative ? order > 0 : order < 0;
}

}  // namespace koruclient
