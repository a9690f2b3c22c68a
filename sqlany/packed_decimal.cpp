#include "sqlany/packed_decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "sqlany/conversion_errors.h"

namespace sqlany::client {
namespace {

// The parts of a decimal text: blanks, a sign, digits with at most one
// point; nothing else.
struct DecimalText {
  bool negative = false;
  std::string_view whole;     // without leading zeros
  std::string_view fraction;  // all digits after the point
};

bool SplitDecimal(std::string_view text, DecimalText* out) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) out->negative = text[i++] == '-';
  size_t whole_begin = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  size_t whole_end = i;
  size_t fraction_begin = i, fraction_end = i;
  if (i < text.size() && text[i] == '.') {
    fraction_begin = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fraction_end = i;
  }
  if (i != text.size()) return false;
  if (whole_begin == whole_end && fraction_begin == fraction_end) return false;
  while (whole_begin < whole_end && text[whole_begin] == '0') ++whole_begin;
  out->whole = text.substr(whole_begin, whole_end - whole_begin);
  out->fraction = text.substr(fraction_begin, fraction_end - fraction_begin);
  return true;
}

}  // namespace

Status WriteDecimal(const ValueView& v, SQLVAR* var) {
  const int precision = var->sqllen & 0xff;
  const int scale = (var->sqllen >> 8) & 0xff;
  if (precision < 1 || scale > precision) return ConversionError(v, SQLTYPE_DECIMAL);
  // Room for the largest double in full with the largest scale.
  char buffer[1024];
  std::string_view text;
  if (v.kind == Value::Kind::kReal) {
    if (!std::isfinite(v.real)) return ConversionError(v, SQLTYPE_DECIMAL);
    auto done = std::to_chars(buffer, buffer + sizeof buffer, v.real, std::chars_format::fixed,
                              scale);
    if (done.ec != std::errc()) return ConversionError(v, SQLTYPE_DECIMAL);
    text = std::string_view(buffer, static_cast<size_t>(done.ptr - buffer));
  } else {
    text = TextOf(v, buffer);
  }
  DecimalText parts;
  if (!SplitDecimal(text, &parts)) return ConversionError(v, SQLTYPE_DECIMAL);
  const int whole_digits = static_cast<int>(parts.whole.size());
  if (whole_digits > precision - scale) return OutOfRange(v);

  auto* out = static_cast<unsigned char*>(var->sqldata);
  const size_t bytes = static_cast<size_t>(precision / 2 + 1);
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
  for (char c : parts.whole) put(c);
  for (int i = 0; i < scale; ++i)  // cut or padded to the scale
    put(i < static_cast<int>(parts.fraction.size()) ? parts.fraction[i] : '0');
  out[bytes - 1] |= (parts.negative && !zero) ? 13 : 12;
  return Status::Ok();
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
