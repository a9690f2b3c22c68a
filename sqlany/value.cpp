/*
 * Turns a Value into text or into a whole number by switching on its kind. ToWhole does the
 * reading and cutting; FitWhole in the header then checks the result against the target type.
 */
#include "sqlany/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sqlany {

std::string Value::AsText() const {
  switch (kind) {
    case Kind::kNull:
      return std::string();
    case Kind::kInteger:
      return std::to_string(integer);
    case Kind::kReal: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", real);
      return buf;
    }
    case Kind::kText:
    case Kind::kBlob:
      return bytes;
  }
  return std::string();
}

}  // namespace sqlany

namespace sqlany {

WholeFit ToWhole(const Value& v, long double* whole) {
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
      // A NUL inside the bytes would end the parse early and let "12", NUL, "x" pass as 12.
      if (v.bytes.empty() || v.bytes.find('\0') != std::string::npos)
        return WholeFit::kNotANumber;
      char* end = nullptr;
      number = std::strtold(v.bytes.c_str(), &end);
      // The number must reach the end: "12.9" passes and is cut to 12, "12abc" is refused.
      if (end == v.bytes.c_str() || *end != '\0') return WholeFit::kNotANumber;
      break;
    }
  }
  if (std::isnan(number)) return WholeFit::kNotANumber;
  *whole = std::trunc(number);
  return WholeFit::kFits;
}

}  // namespace sqlany
