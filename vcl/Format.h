// Format: printf-like formatting with the run-time's rules.
//
// Directives: "%" [index ":"] ["-"] [width] ["." precision] type, with types
// d (signed), u (unsigned), x (hexadecimal, upper case), s (text),
// f (fixed, 2 decimals by default), e, g, n (thousands separators), m (money,
// as f) and p (pointer, 16 hex digits); "*" takes width or precision from the
// argument list; "%%" is a literal percent sign.
// For d, u and x a precision is the minimum number of digits (zero-padded).
// u and x show a negative integer in the 32-bit range as its 32-bit pattern
// (Format("%x", {-1}) is "FFFFFFFF").
// e has 15 significant digits unless a precision is given ("1.50E+003" for
// "%.3e"); g the shorter of fixed and scientific, 15 digits at most.
// Floating numbers round half away from zero; f, e, g, n and m take only a
// floating argument, d, u and x only an integer one, s only a text.
// For s a precision is the maximum number of characters taken.
// Decimal separators come from FormatSettings (see FormatSettings.h).
// A directive whose argument is missing or of the wrong kind raises
// EConvertError with the message "Format '<fmt>' invalid or incompatible
// with argument".
// Width and precision are at most 4096, written or taken by "*" (a negative
// "*" value counts as 0); a larger one raises EConvertError "Format '<fmt>'
// width or precision above 4096".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vcl {

// One argument of Format. Implicitly built from integers, floating numbers,
// texts and pointers.
class FormatArg {
 public:
  enum class Kind { Int, UInt, Float, Text, Pointer };

  FormatArg(int v) : kind_(Kind::Int), i_(v) {}
  FormatArg(long v) : kind_(Kind::Int), i_(v) {}
  FormatArg(long long v) : kind_(Kind::Int), i_(v) {}
  FormatArg(unsigned v) : kind_(Kind::UInt), u_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::UInt), u_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::UInt), u_(v) {}
  FormatArg(double v) : kind_(Kind::Float), f_(v) {}
  FormatArg(const char* v) : kind_(Kind::Text), s_(v ? v : "") {}
  FormatArg(const std::string& v) : kind_(Kind::Text), s_(v) {}
  FormatArg(std::string_view v) : kind_(Kind::Text), s_(v) {}
  FormatArg(const void* v) : kind_(Kind::Pointer), p_(v) {}

  Kind kind() const { return kind_; }
  int64_t AsInt() const { return kind_ == Kind::UInt ? static_cast<int64_t>(u_) : i_; }
  uint64_t AsUInt() const { return kind_ == Kind::Int ? static_cast<uint64_t>(i_) : u_; }
  double AsFloat() const { return f_; }
  std::string_view AsText() const { return s_; }
  const void* AsPointer() const { return p_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string_view s_;
  const void* p_ = nullptr;
};

using FormatArgs = std::initializer_list<FormatArg>;

// Formats `fmt` with `args`. Texts are only referenced: the arguments must
// live until the call returns (they always do for a call expression).
std::string Format(std::string_view fmt, FormatArgs args);

}  // namespace vcl
