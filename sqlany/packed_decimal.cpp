#include "sqlany/packed_decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sqlany/conversion_errors.h"
#include "sqlany/engine/decimal_number.h"

namespace sqlany::client {

namespace {

// The digit nibbles in word (the fraction already padded to the scale)
// with the sign nibble after them, as the `bytes` bytes of the variable.
void StoreWord(bool negative, uint64_t word, size_t bytes, unsigned char* out) {
  word = word << 4 | ((negative && word != 0) ? 13 : 12);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(word >> (8 * (bytes - 1 - i)));
}

// Pack for a decimal of at most 8 bytes (precision up to 15), nearly every
// decimal fetched: the nibbles are gathered in one word, and the bytes
// stored from it, where a nibble at a time read and wrote a byte of the
// variable for each digit. The whole digits fit (Pack checked).
void PackInWord(bool negative, std::string_view whole, std::string_view fraction, int scale,
                size_t bytes, unsigned char* out) {
  uint64_t word = 0;  // the leading zero nibbles stay 0
  for (char digit : whole) word = word << 4 | static_cast<unsigned>(digit - '0');
  const size_t shown = std::min(fraction.size(), static_cast<size_t>(scale));
  for (size_t i = 0; i < shown; ++i) word = word << 4 | static_cast<unsigned>(fraction[i] - '0');
  word <<= 4 * (static_cast<size_t>(scale) - shown);  // the fraction padded to the scale
  StoreWord(negative, word, bytes, out);
}

// PutDecimal for the text every stored decimal is ("-1234.56": a minus or
// not, digits, a point with digits or not, nothing else) into a variable of
// at most 8 bytes (precision up to 15): the digits go into the word of
// nibbles as the text is read, without the split into parts and the second
// pass over them that a text of any form takes. Gives the bytes Pack gives
// for the same text. False, with nothing written, for any other text and
// for whole digits that do not fit: PutDecimal then takes the general path,
// which gives the same bytes or the error.
bool PackPlainText(std::string_view text, int precision, int scale, SQLVAR* var) {
  // Longer texts go the general way, which also limits their digits.
  if (precision > 15 || text.size() > 40) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const whole = p;
  uint64_t word = 0;
  int significant = 0;  // whole digits from the first that is not 0
  for (; p != end && static_cast<unsigned char>(*p - '0') <= 9; ++p) {
    word = word << 4 | static_cast<unsigned>(*p - '0');
    if (word != 0) ++significant;
  }
  if (p == whole || significant > precision - scale) return false;
  int shown = 0;  // fraction digits taken: the rest are cut
  if (p != end) {
    if (*p != '.') return false;
    for (++p; p != end && static_cast<unsigned char>(*p - '0') <= 9; ++p) {
      if (shown == scale) continue;
      word = word << 4 | static_cast<unsigned>(*p - '0');
      ++shown;
    }
    if (p != end) return false;
  }
  word <<= 4 * (scale - shown);  // the fraction padded to the scale
  StoreWord(negative, word, static_cast<size_t>(precision / 2 + 1),
            static_cast<unsigned char*>(var->sqldata));
  return true;
}

// Packs the number with these digits (whole without leading zeros) into
// var; the fraction is cut or padded to the scale. False, with -158 in
// *error, when the whole digits do not fit.
bool Pack(const ValueView& v, bool negative, std::string_view whole, std::string_view fraction,
          int precision, int scale, SQLVAR* var, Status* error) {
  const int whole_digits = static_cast<int>(whole.size());
  if (whole_digits > precision - scale) {
    *error = OutOfRange(v);
    return false;
  }
  auto* out = static_cast<unsigned char*>(var->sqldata);
  const size_t bytes = static_cast<size_t>(precision / 2 + 1);
  if (bytes <= sizeof(uint64_t)) {
    PackInWord(negative, whole, fraction, scale, bytes, out);
    return true;
  }
  std::memset(out, 0, bytes);
  size_t nibble = precision % 2 == 0 ? 1 : 0;  // an even precision starts with a 0 nibble
  bool zero = true;
  auto put = [&](char digit) {
    auto d = static_cast<unsigned char>(digit - '0');
    if (d) zero = false;
    out[nibble / 2] |= nibble % 2 == 0 ? static_cast<unsigned char>(d << 4) : d;
    ++nibble;
  };
  for (int i = whole_digits; i < precision - scale; ++i) put('0');
  for (char digit : whole) put(digit);
  for (int i = 0; i < scale; ++i)
    put(static_cast<size_t>(i) < fraction.size() ? fraction[static_cast<size_t>(i)] : '0');
  out[bytes - 1] |= (negative && !zero) ? 13 : 12;
  return true;
}

}  // namespace

Status WriteDecimal(const ValueView& v, SQLVAR* var) {
  Status error;
  if (PutDecimal(v, var, &error)) return Status::Ok();
  return error;
}

bool PutDecimal(const ValueView& v, SQLVAR* var, Status* error) {
  auto fail = [&] {
    *error = ConversionError(v, SQLTYPE_DECIMAL);
    return false;
  };
  const int precision = var->sqllen & 0xff;
  const int scale = (var->sqllen >> 8) & 0xff;
  if (precision < 1 || scale > precision) return fail();
  // Room for the largest double in full with the largest scale.
  char buffer[1024];
  std::string_view text;
  if (v.kind == Value::Kind::kReal) {
    if (!std::isfinite(v.real)) return fail();
    auto done = std::to_chars(buffer, buffer + sizeof buffer, v.real, std::chars_format::fixed,
                              scale);
    if (done.ec != std::errc()) return fail();
    text = std::string_view(buffer, static_cast<size_t>(done.ptr - buffer));
  } else if (v.kind == Value::Kind::kText) {
    if (PackPlainText(v.bytes, precision, scale, var)) return true;  // nearly every one fetched
    text = v.bytes;
  } else {
    text = TextOf(v, buffer);
  }
  DecimalParts parts;
  if (!SplitDecimal(text, &parts)) return fail();
  // Fast path: a text without exponent (every stored decimal, every real
  // written out above) has its digits where they go; they are packed
  // straight from the text, without a number built from them first.
  if (parts.exponent == 0 &&
      parts.whole.size() + parts.fraction.size() <= static_cast<size_t>(kMaxDecimalDigits)) {
    std::string_view whole = parts.whole;
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    return Pack(v, parts.negative, whole, parts.fraction, precision, scale, var, error);
  }
  DecimalNumber number;
  if (!MakeDecimal(parts, &number)) return fail();
  // digits * 10^-scale: the digits before the point, then the fraction
  // with the zeros that stand between the point and the digits.
  const size_t digits = number.digits.size();
  const size_t point = static_cast<size_t>(number.scale);
  const size_t whole_digits = digits > point ? digits - point : 0;
  std::string fraction(point > digits ? point - digits : 0, '0');
  fraction.append(number.digits, whole_digits);
  return Pack(v, number.negative, std::string_view(number.digits).substr(0, whole_digits),
              fraction, precision, scale, var, error);
}

Status ReadDecimal(const SQLVAR& var, std::string* out) {
  const int precision = var.sqllen & 0xff;
  const int scale = (var.sqllen >> 8) & 0xff;
  if (precision < 1 || scale > precision)
    return Status::Error(sqlcode::kConversionError,
                         "Cannot convert a decimal host variable of precision " +
                             std::to_string(precision) + " and scale " + std::to_string(scale));
  const auto* in = static_cast<const unsigned char*>(var.sqldata);
  const size_t bytes = static_cast<size_t>(precision / 2 + 1);
  char digits[256];
  const size_t count = bytes * 2 - 1;
  for (size_t i = 0; i < count; ++i) {
    unsigned char b = in[i / 2];
    unsigned char nibble = (i % 2 == 0) ? (b >> 4) : (b & 0x0f);
    if (nibble > 9)
      return Status::Error(sqlcode::kConversionError,
                           "Cannot convert a decimal host variable holding no digit");
    digits[i] = static_cast<char>('0' + nibble);
  }
  const bool negative = (in[bytes - 1] & 0x0f) == 13;
  // The last `precision` digits count (an even precision has one more).
  const char* first = digits + (count - static_cast<size_t>(precision));
  size_t whole = static_cast<size_t>(precision - scale);
  size_t skip = 0;
  while (skip < whole && first[skip] == '0') ++skip;
  out->clear();
  if (negative) out->push_back('-');
  if (skip == whole) {
    out->push_back('0');
  } else {
    out->append(first + skip, whole - skip);
  }
  if (scale > 0) {
    out->push_back('.');
    out->append(first + whole, static_cast<size_t>(scale));
  }
  return Status::Ok();
}

}  // namespace sqlany::client
