// One SQL value as the engine moves it between SQLite and the client
// library: NULL, a 64-bit integer, a double, text or bytes.
#pragma once

#include <cstdint>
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

}  // namespace sqlany
