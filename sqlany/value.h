// One SQL value as the engine moves it between SQLite and the client
// library: NULL, a 64-bit integer, a double, text or bytes.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace sqlany {

struct Value {
  enum class Kind { kNull, kInteger, kReal, kText, kBlob };

  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or blob content

  static Value Null() { return Value{}; }
  static Value Integer(int64_t v) { Value x; x.kind = Kind::kInteger; x.integer = v; return x; }
  static Value Real(double v) { Value x; x.kind = Kind::kReal; x.real = v; return x; }
  static Value Text(std::string v) { Value x; x.kind = Kind::kText; x.bytes = std::move(v); return x; }
  static Value Blob(std::string v) { Value x; x.kind = Kind::kBlob; x.bytes = std::move(v); return x; }

  bool IsNull() const { return kind == Kind::kNull; }
  // The value as text: integers in decimal, doubles with up to 15
  // significant digits, text and bytes unchanged, NULL empty.
  std::string AsText() const;
};

// Whether a value can become a whole number of some integer type.
enum class WholeFit { kFits, kNotANumber, kOutOfRange };

// v (an integer, a double, or text holding a number) cut toward zero, in
// *whole. long double holds every 64-bit integer and every double exactly,
// so the range check of FitWhole is exact. kNotANumber for NULL, bytes
// that are no number and NaN; an infinity gives kFits with an infinite
// *whole, which no range holds.
WholeFit ToWhole(const Value& v, long double* whole);

// v as an integer of type T: kOutOfRange when it lies outside T's range,
// where a plain cast would be undefined.
template <typename T>
WholeFit FitWhole(const Value& v, T* out) {
  long double whole = 0;
  WholeFit fit = ToWhole(v, &whole);
  if (fit != WholeFit::kFits) return fit;
  if (!(whole >= static_cast<long double>(std::numeric_limits<T>::min()) &&
        whole <= static_cast<long double>(std::numeric_limits<T>::max())))
    return WholeFit::kOutOfRange;
  *out = static_cast<T>(whole);
  return WholeFit::kFits;
}

}  // namespace sqlany
