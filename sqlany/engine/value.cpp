/*
 * Turns an engine value into text, an owned copy or a whole number. Both AsText methods end in
 * TextOf, the one place that formats numbers.
 */
#include "sqlany/engine/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sqlany/engine/decimal_number.h"

namespace sqlany {

// The result points into buffer or into v's own bytes, so it must not outlive either;
// ValueView::AsText copies it before its buffer goes.
std::string_view TextOf(const ValueView& v, char* buffer) {
  switch (v.kind) {
    case Value::Kind::kNull:
      return std::string_view();
    case Value::Kind::kInteger:
      // The longest integer, -9223372036854775808, takes 20 characters, so 40 are enough.
      return std::string_view(buffer, std::to_chars(buffer, buffer + 40, v.integer).ptr - buffer);
    case Value::Kind::kReal: {
      int n = std::snprintf(buffer, 40, "%.15g", v.real);
      return std::string_view(buffer, static_cast<size_t>(n));
    }
    case Value::Kind::kText:
    case Value::Kind::kBlob:
      return v.bytes;
  }
  return std::string_view();
}

std::string Value::AsText() const { return ValueView(*this).AsText(); }

std::string ValueView::AsText() const {
  char buffer[40];
  return std::string(TextOf(*this, buffer));
}

Value ValueView::ToValue() const {
  Value v;
  v.kind = kind;
  v.integer = integer;
  v.real = real;
  v.bytes.assign(bytes.data(), bytes.size());
  return v;
}

WholeFit ToWhole(const ValueView& v, long double* whole) {
  long double number = 0;
  switch (v.kind) {
    case Value::Kind::kNull:
      return WholeFit::kNotANumber;
    case Value::Kind::kInteger:
      *whole = static_cast<long double>(v.integer);
      return WholeFit::kFits;
    case Value::Kind::kReal:
      number = v.real;
      break;
    case Value::Kind::kText:
    case Value::Kind::kBlob: {
      // A zero byte would end the strtold text early, and "12\0x" would pass as 12.
      if (v.bytes.empty() || v.bytes.find('\0') != std::string_view::npos)
        return WholeFit::kNotANumber;
      // A decimal text is cut exactly, however many digits it has.
      DecimalNumber exact;
      if (ParseDecimal(v.bytes, &exact)) {
        *whole = DecimalWholePart(exact);
        return WholeFit::kFits;
      }
      std::string text(v.bytes);  // strtold needs the terminator
      char* end = nullptr;
      number = std::strtold(text.c_str(), &end);
      // Either nothing was read as a number or something was left after it.
      if (end == text.c_str() || *end != '\0') return WholeFit::kNotANumber;
      break;
    }
  }
  // NaN can come from a double or from strtold, so both paths meet here before the cut.
  if (std::isnan(number)) return WholeFit::kNotANumber;
  *whole = std::trunc(number);
  return WholeFit::kFits;
}

}  // namespace sqlany
