// One SQL value as the engine moves it between SQLite and the client
// library: NULL, a 64-bit integer, a double, text or bytes.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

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

// A value that does not own its text or bytes: they stay where the value
// was read (a statement's current row, stored rows, a Value) and are valid
// as long as that is. Conversions read values through views, so that no
// value is copied on its way out of a result.
struct ValueView {
  Value::Kind kind = Value::Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;

  ValueView() = default;
  ValueView(const Value& v)  // NOLINT: every Value is readable as a view
      : kind(v.kind), integer(v.integer), real(v.real), bytes(v.bytes) {}
  static ValueView Text(std::string_view text) {
    ValueView x;
    x.kind = Value::Kind::kText;
    x.bytes = text;
    return x;
  }
  static ValueView Blob(std::string_view data) {
    ValueView x;
    x.kind = Value::Kind::kBlob;
    x.bytes = data;
    return x;
  }

  bool IsNull() const { return kind == Value::Kind::kNull; }
  // As Value::AsText.
  std::string AsText() const;
  // A Value holding a copy.
  Value ToValue() const;
};

// The text of a number as Value::AsText gives it, written into buffer
// (which must hold 40 bytes); text and bytes are returned as they are, NULL
// as "".
std::string_view TextOf(const ValueView& v, char* buffer);

// Whether a value can become a whole number of some integer type.
enum class WholeFit { kFits, kNotANumber, kOutOfRange };

// v (an integer, a double, or text holding a number) cut toward zero, in
// *whole. long double holds every 64-bit integer and every double exactly,
// so the range check of FitWhole is exact. kNotANumber for NULL, bytes
// that are no number and NaN; an infinity gives kFits with an infinite
// *whole, which no range holds.
WholeFit ToWhole(const ValueView& v, long double* whole);

// v as an integer of type T: kOutOfRange when it lies outside T's range,
// where a plain cast would be undefined.
template <typename T>
WholeFit FitWhole(const ValueView& v, T* out) {
  if (v.kind == Value::Kind::kInteger) {  // the common case, without long double
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (v.integer < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v.integer > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return WholeFit::kOutOfRange;
    } else {
      if (v.integer < 0 ||
          static_cast<uint64_t>(v.integer) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return WholeFit::kOutOfRange;
    }
    *out = static_cast<T>(v.integer);
    return WholeFit::kFits;
  }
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
