/*
 * Converts between text and numbers and offers ASCII-only case, comparison and trimming helpers.
 * The integer readers share one ParseInt that takes the width in bits, and the raising, defaulting
 * and Try forms differ only in how they report its failure. Floats take two steps: NormaliseFloat
 * checks the syntax and rewrites the text with '.' as separator, then from_chars computes the
 * value. IsOverflow is consulted only when from_chars reports a value out of range.
 */
#include "vcl/StrConv.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "vcl/Exception.h"
#include "vcl/FloatText.h"
#include "vcl/FormatSettings.h"

namespace vcl {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int DecimalDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal takes any pattern of `bits` bits, decimal only the signed
// range; the result is the pattern in the low `bits` bits.
bool ParseInt(std::string_view s, int bits, int64_t& out) {
  size_t pos = 0;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  bool negative = false;
  // The sign is read before the hexadecimal prefix, so "-$10" is -16 while "$-10" fails.
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  bool hex = false;
  if (pos < s.size() && s[pos] == '$') {
    hex = true;
    pos += 1;
  } else if (s.size() - pos >= 2 && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
    hex = true;
    pos += 2;
  }
  // Rejects texts with no digits left to read, such as "", "-", "$" and "0x".
  if (pos >= s.size()) return false;
  const uint64_t sign_bit = 1ull << (bits - 1);
  // The largest magnitude allowed. For 32 bits it is 4294967295 in hexadecimal, 2147483648 after a
  // minus and 2147483647 otherwise.
  const uint64_t limit = hex ? sign_bit + (sign_bit - 1) : (negative ? sign_bit : sign_bit - 1);
  const uint64_t base = hex ? 16 : 10;
  uint64_t value = 0;
  for (; pos < s.size(); ++pos) {
    int digit = hex ? HexDigit(s[pos]) : DecimalDigit(s[pos]);
    if (digit < 0) return false;
    // Tests before multiplying, so value never passes limit or wraps. With limit 2147483647 and
    // value 214748364, a digit 7 passes because (limit - 7) / 10 is 214748364, but a digit 8 gives
    // 214748363 and fails.
    if (value > (limit - static_cast<uint64_t>(digit)) / base) return false;
    value = value * base + static_cast<uint64_t>(digit);
  }
  // Negating in unsigned arithmetic is defined even for the lowest value, whose magnitude has no
  // positive signed counterpart.
  if (negative) value = 0 - value;
  out = static_cast<int64_t>(value);
  return true;
}

bool ParseInt(std::string_view s, int32_t& out) {
  int64_t value = 0;
  if (!ParseInt(s, 32, value)) return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(value));  // "$FFFFFFFF" is -1
  return true;
}

// Checks the run-time's float syntax (blanks, sign, digits, the decimal
// separator, an exponent) and rewrites it for from_chars.
bool NormaliseFloat(std::string_view s, char decimal_sep, std::string& out) {
  // The result is appended to `out`, so the caller passes an empty string; on failure it may hold
  // part of the number.
  size_t begin = 0, end = s.size();
  while (begin < end && s[begin] == ' ') ++begin;
  while (end > begin && s[end - 1] == ' ') --end;
  size_t pos = begin;
  auto digits = [&] {
    size_t start = pos;
    while (pos < end && std::isdigit(static_cast<unsigned char>(s[pos]))) out += s[pos++];
    return pos - start;
  };
  if (pos < end && (s[pos] == '+' || s[pos] == '-')) {
    // A leading plus is dropped because from_chars does not accept one.
    if (s[pos] == '-') out += '-';
    ++pos;
  }
  size_t mantissa_digits = digits();
  if (pos < end && s[pos] == decimal_sep) {
    out += '.';
    ++pos;
    mantissa_digits += digits();
  }
  // Digits on both sides of the separator count together, so "5." and ".5" pass but a lone
  // separator fails.
  if (mantissa_digits == 0) return false;
  if (pos < end && (s[pos] == 'e' || s[pos] == 'E')) {
    out += 'e';
    ++pos;
    if (pos < end && (s[pos] == '+' || s[pos] == '-')) {
      // IsOverflow looks only for '-' after the 'e', so a plus must not reach it.
      if (s[pos] == '-') out += '-';
      ++pos;
    }
    if (digits() == 0) return false;
  }
  return pos == end;
}

// For a normalised text out of the double range: true when it is too
// large, false when too small. Its magnitude is n in 0.d x 10^n.
bool IsOverflow(std::string_view text) {
  // The exponent is read up to this cap, far beyond the digit count of any
  // text in memory, so the cap never changes the sign of the sum below.
  constexpr long long kExponentCap = 1'000'000'000'000'000LL;
  size_t e = text.find('e');
  long long exponent = 0;
  if (e != std::string_view::npos) {
    bool negative = text[e + 1] == '-';
    for (size_t i = e + 1 + negative; i < text.size() && exponent < kExponentCap; ++i)
      exponent = exponent * 10 + (text[i] - '0');
    if (negative) exponent = -exponent;
    text = text.substr(0, e);
  }
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  size_t point = text.find('.');
  if (point == std::string_view::npos) point = text.size();
  // A text of zeros is in range and never gets here, so a nonzero digit is found. For "1e400",
  // point is 1 and first is 0, giving 1 + 400 > 0, too large. For "0.001e-400", point is 1 and
  // first is 4, giving -2 - 400, too small.
  size_t first = text.find_first_not_of("0.");
  long long magnitude = first < point ? static_cast<long long>(point - first)
                                      : -static_cast<long long>(first - point - 1);
  return magnitude + exponent > 0;
}

}  // namespace

int32_t StrToInt(std::string_view s) {
  int32_t v = 0;
  if (!ParseInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v = 0;
  return ParseInt(s, v) ? v : def;
}

// `out` is written only on success, so a caller's earlier value survives a failed parse.
bool TryStrToInt(std::string_view s, int32_t& out) { return ParseInt(s, out); }

int64_t StrToInt64(std::string_view s) {
  int64_t v = 0;
  if (!ParseInt(s, 64, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

bool TryStrToInt64(std::string_view s, int64_t& out) { return ParseInt(s, 64, out); }

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(uint64_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The body runs once even for zero, which therefore gives "0" and not an empty text.
  do {
    out.insert(out.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  // Pads but never cuts: 255 with 4 digits gives "00FF", with 1 digit "FF". The cast keeps the
  // comparison signed, so a negative `digits` adds nothing.
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

bool TryStrToFloat(std::string_view s, double& out) {
  std::string text;
  if (!NormaliseFloat(s, FormatSettings().DecimalSeparator, text)) return false;
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to hold reads as zero; too large is an error.
    if (IsOverflow(text)) return false;
    // from_chars leaves v unchanged when out of range, so the sign has to come from the text.
    out = text[0] == '-' ? -0.0 : 0.0;
    return true;
  }
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  out = v;
  return true;
}

double StrToFloat(std::string_view s) {
  double v = 0;
  if (!TryStrToFloat(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

std::string FloatToStr(double v) {
  return floattext::Shortest(v, FormatSettings().DecimalSeparator);
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  // Folding ASCII case never changes a length, so texts of different sizes cannot match, and the
  // loop may index both by i.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  // Folding to upper case decides where the characters between 'Z' and 'a' fall: '_' sorts after
  // every letter. The unsigned result puts bytes above 127 after ASCII.
  const auto upper = [](char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  };
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]) ? -1 : 1;
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string Trim(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
  return std::string(s.substr(begin, end - begin));
}

}  // namespace vcl
