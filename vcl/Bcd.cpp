#include "vcl/Bcd.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "vcl/FloatText.h"
#include "vcl/FormatSettings.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

// A decimal worked on as text: the value is `digits` (ASCII '0'-'9')
// times 10^-scale.
struct Decimal {
  bool negative = false;
  std::string digits;
  int scale = 0;
};

[[noreturn]] void RaiseInvalid(std::string_view text) {
  throw EBcdException("'" + std::string(text) + "' is not a valid BCD value");
}

[[noreturn]] void RaiseOverflow() { throw EBcdOverflowException("BCD overflow"); }

bool AllZero(std::string_view digits) { return digits.find_first_not_of('0') == std::string::npos; }

// Left-pads with zeros so that at least one integer digit stands before
// the fraction.
void AlignInteger(Decimal& d) {
  int missing = d.scale + 1 - static_cast<int>(d.digits.size());
  if (missing > 0) d.digits.insert(0, static_cast<size_t>(missing), '0');
}

// Cuts (never rounds) fraction digits beyond `scale`, or appends zeros.
void SetScale(Decimal& d, int scale) {
  AlignInteger(d);
  if (d.scale > scale)
    d.digits.resize(d.digits.size() - static_cast<size_t>(d.scale - scale));
  else
    d.digits.append(static_cast<size_t>(scale - d.scale), '0');
  d.scale = scale;
}

Decimal Unpack(const TBcd& bcd) {
  if (bcd.Precision > kMaxBcdDigits)
    throw EBcdException("BCD precision " + IntToStr(bcd.Precision) + " is above 64");
  Decimal d;
  d.negative = BcdIsNegativeBit(bcd);
  d.scale = BcdScale(bcd);
  for (int i = 0; i < bcd.Precision; ++i) {
    uint8_t byte = bcd.Fraction[i / 2];
    int nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (nibble > 9) throw EBcdException("BCD digit " + IntToStr(nibble) + " is not decimal");
    d.digits += static_cast<char>('0' + nibble);
  }
  return d;
}

// Packs the digits as they stand: exactly digits.size() digits.
TBcd PackExact(const Decimal& d) {
  TBcd bcd;
  bcd.Precision = static_cast<uint8_t>(d.digits.size());
  bool negative = d.negative && !AllZero(d.digits);
  bcd.SignSpecialPlaces = static_cast<uint8_t>((negative ? 0x80 : 0) | d.scale);
  for (size_t i = 0; i < d.digits.size(); ++i) {
    uint8_t digit = static_cast<uint8_t>(d.digits[i] - '0');
    bcd.Fraction[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
  }
  return bcd;
}

// Drops leading integer zeros (keeping one digit) and packs; overflow
// beyond 64 digits or 63 fraction digits.
TBcd Pack(Decimal d) {
  size_t keep = static_cast<size_t>(std::max(d.scale, 1));
  size_t zeros = 0;
  while (d.digits.size() - zeros > keep && d.digits[zeros] == '0') ++zeros;
  d.digits.erase(0, zeros);
  if (d.digits.empty()) d.digits = "0";
  if (d.digits.size() > kMaxBcdDigits || d.scale > kMaxBcdScale) RaiseOverflow();
  return PackExact(d);
}

// Longer texts are refused as overflow before they are read, so digit
// counts and exponents stay far inside the int range.
constexpr size_t kMaxTextSize = 100000;

// Reads the number syntax of StrToBcd, with an exponent when allowed.
bool Parse(std::string_view text, char separator, bool allow_exponent, Decimal& out) {
  if (text.size() > kMaxTextSize) RaiseOverflow();
  size_t pos = 0, end = text.size();
  while (pos < end && text[pos] == ' ') ++pos;
  while (end > pos && text[end - 1] == ' ') --end;
  Decimal d;
  if (pos < end && (text[pos] == '+' || text[pos] == '-')) d.negative = text[pos++] == '-';
  auto read_digits = [&] {
    size_t start = pos;
    while (pos < end && text[pos] >= '0' && text[pos] <= '9') d.digits += text[pos++];
    return pos - start;
  };
  size_t count = read_digits();
  if (pos < end && text[pos] == separator) {
    ++pos;
    size_t fraction = read_digits();
    count += fraction;
    // A scale beyond the 6-bit field is an overflow, found by Pack.
    d.scale = static_cast<int>(fraction);
  }
  if (count == 0) return false;
  if (allow_exponent && pos < end && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative = pos < end && text[pos] == '-';
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) ++pos;
    int exponent = 0;
    size_t start = pos;
    for (; pos < end && text[pos] >= '0' && text[pos] <= '9'; ++pos)
      exponent = std::min(exponent * 10 + (text[pos] - '0'), 100000);
    if (pos == start) return false;
    int scale = d.scale - (negative ? -exponent : exponent);
    if (scale < 0) {
      d.digits.append(static_cast<size_t>(-scale), '0');
      scale = 0;
    }
    d.scale = scale;
  }
  if (pos != end) return false;
  out = std::move(d);
  return true;
}

// Rounds half to even to a whole number; false beyond the int64 range.
bool RoundToInt64(Decimal d, int64_t& out) {
  AlignInteger(d);
  std::string_view all(d.digits);
  std::string_view whole = all.substr(0, all.size() - static_cast<size_t>(d.scale));
  std::string_view fraction = all.substr(whole.size());
  const uint64_t limit = d.negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  uint64_t value = 0;
  for (char c : whole) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (!fraction.empty()) {
    bool above_half = fraction[0] > '5' || (fraction[0] == '5' && !AllZero(fraction.substr(1)));
    bool half = fraction[0] == '5' && AllZero(fraction.substr(1));
    if (above_half || (half && value % 2 == 1)) {
      if (value == limit) return false;
      ++value;
    }
  }
  out = d.negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

Decimal FromInteger(int64_t value, int scale) {
  Decimal d;
  d.negative = value < 0;
  uint64_t magnitude = d.negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  d.digits = std::to_string(magnitude);
  d.scale = scale;
  return d;
}

// The number the first `precision` (1 to 15) digits of `fraction` spell;
// false when one of them is no decimal digit. Every decimal a dataset reads
// as a double comes this way, so the digits are taken as one word of
// nibbles and joined pairwise (digit pairs, then pairs of pairs) instead of
// one multiplication after the other.
bool FifteenDigits(const uint8_t* fraction, int precision, uint64_t& out) {
  uint64_t word = 0;  // the first digit in the top nibble
  for (int i = 0; i < 8; ++i) word = word << 8 | fraction[i];
  // The last digit wanted to the lowest nibble, the ones after it gone; at
  // least the top nibble is left 0.
  word >>= 4 * (16 - precision);
  // Adding 6 carries out of a nibble above 9 and out of no other, unless a
  // lower one carried first, so any carry marks a broken digit.
  constexpr uint64_t kSixes = 0x0666666666666666;
  constexpr uint64_t kCarries = 0x1111111111111110;
  if ((((word + kSixes) ^ word ^ kSixes) & kCarries) != 0) return false;
  word -= ((word >> 4) & 0x0F0F0F0F0F0F0F0F) * (16 - 10);          // each byte: 10 high + low
  word -= ((word >> 8) & 0x00FF00FF00FF00FF) * (256 - 100);        // 16 bits: 100 high + low
  word -= ((word >> 16) & 0x0000FFFF0000FFFF) * (65536 - 10000);   // 32 bits: 10^4 high + low
  word -= (word >> 32) * (4294967296 - 100000000);                 // 10^8 high + low
  out = word;
  return true;
}

// Up to 15 digits and 22 fraction digits: the digits and the power of ten
// are both exact doubles, so one division rounds correctly, as reading the
// text does. False for other values and broken digits (left to the text).
bool ExactDivisionToDouble(const TBcd& bcd, double& value) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int scale = BcdScale(bcd);
  if (bcd.Precision > 15 || scale > 22) return false;
  uint64_t digits = 0;
  if (bcd.Precision > 0 && !FifteenDigits(bcd.Fraction, bcd.Precision, digits)) return false;
  value = static_cast<double>(digits) / kPowersOfTen[scale];
  if (BcdIsNegativeBit(bcd)) value = -value;
  return true;
}

}  // namespace

bool BcdIsZero(const TBcd& bcd) { return AllZero(Unpack(bcd).digits); }

std::string BcdToStr(const TBcd& bcd) {
  Decimal d = Unpack(bcd);
  AlignInteger(d);
  std::string whole = d.digits.substr(0, d.digits.size() - static_cast<size_t>(d.scale));
  std::string fraction = d.digits.substr(whole.size());
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  fraction.erase(std::min(fraction.find_last_not_of('0') + 1, fraction.size()));
  std::string text = d.negative && !AllZero(d.digits) ? "-" : "";
  text += whole;
  if (!fraction.empty()) text += FormatSettings().DecimalSeparator + fraction;
  return text;
}

bool TryStrToBcd(std::string_view text, TBcd& out) {
  try {
    Decimal d;
    if (!Parse(text, FormatSettings().DecimalSeparator, false, d)) return false;
    out = Pack(std::move(d));
  } catch (const EBcdOverflowException&) {
    return false;
  }
  return true;
}

TBcd StrToBcd(std::string_view text) {
  Decimal d;
  if (!Parse(text, FormatSettings().DecimalSeparator, false, d)) RaiseInvalid(text);
  return Pack(std::move(d));
}

double BcdToDouble(const TBcd& bcd) {
  double exact = 0;
  if (ExactDivisionToDouble(bcd, exact)) return exact;
  Decimal d = Unpack(bcd);
  std::string text = (d.negative ? "-" : "") + (d.digits.empty() ? "0" : d.digits) + "e-" +
                     std::to_string(d.scale);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

namespace {

// The decimal of a double that is the double nearest to a decimal D of at
// most 15 significant digits and 6 fraction digits, from 0.0001 up (most
// amounts), found without its text. Its 15-digit general text is then D
// itself: the double lies within 2^-53 of D relatively, about 11 units of
// the 17th digit at most, far from the half unit of the 15th digit at
// which the text's rounding would leave D; and two such decimals never
// share a double. The smallest scale that gives the double back is the
// number of fraction digits of that text. False for any other double.
bool ShortDecimal(double value, Decimal& out) {
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) return false;  // NaN too
  for (int scale = 0; scale <= 6; ++scale) {
    const double scaled = std::nearbyint(magnitude * kPowers[scale]);
    if (scaled >= 1e15) return false;
    if (scaled / kPowers[scale] != magnitude) continue;
    out.negative = value < 0;
    out.digits = std::to_string(static_cast<int64_t>(scaled));
    out.scale = scale;
    AlignInteger(out);  // "0.0012" reads as the digits 00012
    return true;
  }
  return false;
}

}  // namespace

TBcd DoubleToBcd(double value) {
  if (Decimal shortcut; ShortDecimal(value, shortcut)) return Pack(std::move(shortcut));
  if (!std::isfinite(value)) RaiseInvalid(floattext::Shortest(value, '.'));
  std::string text = floattext::General(value, 15, '.', 0);
  Decimal d;
  if (!Parse(text, '.', true, d)) RaiseInvalid(text);
  if (d.scale > kMaxBcdScale) SetScale(d, kMaxBcdScale);
  return Pack(std::move(d));
}

TBcd IntegerToBcd(int64_t value) { return Pack(FromInteger(value, 0)); }

int64_t BcdToInt64(const TBcd& bcd) {
  int64_t value = 0;
  if (!RoundToInt64(Unpack(bcd), value)) RaiseOverflow();
  return value;
}

TBcd CurrToBcd(int64_t currency) { return Pack(FromInteger(currency, 4)); }

int64_t BcdToCurr(const TBcd& bcd) {
  Decimal d = Unpack(bcd);
  // Ten-thousandths: the same digits with four fraction digits fewer.
  if (d.scale >= 4) {
    d.scale -= 4;
  } else {
    d.digits.append(static_cast<size_t>(4 - d.scale), '0');
    d.scale = 0;
  }
  int64_t value = 0;
  if (!RoundToInt64(std::move(d), value)) RaiseOverflow();
  return value;
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  Decimal x = Unpack(a), y = Unpack(b);
  int scale = std::max(x.scale, y.scale);
  SetScale(x, scale);
  SetScale(y, scale);
  for (Decimal* d : {&x, &y}) {
    d->digits.erase(0, std::min(d->digits.find_first_not_of('0'), d->digits.size()));
    if (d->digits.empty()) d->negative = false;
  }
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int magnitude = 0;
  if (x.digits.size() != y.digits.size())
    magnitude = x.digits.size() < y.digits.size() ? -1 : 1;
  else if (x.digits != y.digits)
    magnitude = x.digits < y.digits ? -1 : 1;
  return x.negative ? -magnitude : magnitude;
}

TBcd NormalizeBcd(const TBcd& bcd, int precision, int scale, BcdFit fit) {
  if (precision < 1 || precision > kMaxBcdDigits || scale < 0 ||
      scale > std::min(kMaxBcdScale, precision))
    throw EBcdException("Invalid BCD precision " + IntToStr(precision) + " and scale " +
                        IntToStr(scale));
  Decimal d = Unpack(bcd);
  SetScale(d, scale);
  size_t zeros = d.digits.find_first_not_of('0');
  size_t whole = d.digits.size() - static_cast<size_t>(scale);
  size_t significant = zeros < whole ? whole - zeros : 0;
  size_t places = static_cast<size_t>(precision - scale);
  if (significant > places && fit == BcdFit::kRaise) RaiseOverflow();
  if (whole > places)
    d.digits.erase(0, whole - places);
  else
    d.digits.insert(0, places - whole, '0');
  return PackExact(d);
}

}  // namespace vcl
