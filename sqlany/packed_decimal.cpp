#include "sqlany/packed_decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "sqlany/conversion_errors.h"
#include "sqlany/engine/decimal_number.h"

namespace sqlany::client {

Status WriteDecimal(const ValueView& v, SQLVAR* var) {
  const int precision = var->sqllen & 0xff;
  const int scale = (var->sqllen >> 8) & 0xff;
  if (precision < 1 || scale > precision) return ConversionError(v, SQLTYPE_DECIMAL);
  DecimalNumber number;
  if (v.kind == Value::Kind::kReal) {
    // Room for the largest double in full with the largest scale.
    char buffer[1024];
    if (!std::isfinite(v.real)) return ConversionError(v, SQLTYPE_DECIMAL);
    auto done = std::to_chars(buffer, buffer + sizeof buffer, v.real, std::chars_format::fixed,
                              scale);
    if (done.ec != std::errc() ||
        !ParseDecimal(std::string_view(buffer, static_cast<size_t>(done.ptr - buffer)), &number))
      return ConversionError(v, SQLTYPE_DECIMAL);
  } else {
    char buffer[40];
    if (!ParseDecimal(TextOf(v, buffer), &number)) return ConversionError(v, SQLTYPE_DECIMAL);
  }
  const int digits = static_cast<int>(number.digits.size());
  const int whole_digits = std::max(digits - number.scale, 0);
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
  for (int i = 0; i < whole_digits; ++i) put(number.digits[static_cast<size_t>(i)]);
  // The fraction cut or padded to the scale; digit i of it stands at
  // digits - number.scale + i (before 0: a zero after the point).
  for (int i = 0; i < scale; ++i) {
    const int at = digits - number.scale + i;
    put(i < number.scale && at >= 0 ? number.digits[static_cast<size_t>(at)] : '0');
  }
  out[bytes - 1] |= (number.negative && !zero) ? 13 : 12;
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
