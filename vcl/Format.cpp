#include "vcl/Format.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

#include "vcl/Exception.h"
#include "vcl/FloatText.h"
#include "vcl/FormatSettings.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

constexpr int kDefaultFixedDecimals = 2;
constexpr int kDefaultSignificant = 15;
constexpr int kMaxFloatDigits = 18;
// Real fields are a few dozen characters wide; a width or precision beyond
// this is a fault or hostile input and would only build a huge text.
constexpr int kMaxWidth = 4096;

// One parsed directive: "%" [index ":"] ["-"] [width] ["." precision] type.
struct Directive {
  bool left = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char type = 0;       // lower case
};

class Formatter {
 public:
  Formatter(std::string_view fmt, FormatArgs args)
      : fmt_(fmt),
        args_(args.begin(), args.end()),
        decimal_sep_(FormatSettings().DecimalSeparator),
        thousand_sep_(FormatSettings().ThousandSeparator) {}

  std::string Run() {
    std::string out;
    while (pos_ < fmt_.size()) {
      char c = fmt_[pos_++];
      if (c != '%') {
        out += c;
        continue;
      }
      if (pos_ < fmt_.size() && fmt_[pos_] == '%') {
        out += '%';
        ++pos_;
        continue;
      }
      Directive d = ParseDirective();
      out += Pad(Convert(d), d);
    }
    return out;
  }

 private:
  [[noreturn]] void Fail() const {
    throw EConvertError("Format '" + std::string(fmt_) + "' invalid or incompatible with argument");
  }

  [[noreturn]] void FailBound() const {
    throw EConvertError("Format '" + std::string(fmt_) + "' width or precision above " +
                        std::to_string(kMaxWidth));
  }

  const FormatArg& NextArg() {
    if (next_arg_ >= args_.size()) Fail();
    return args_[next_arg_++];
  }

  // A run of digits or "*" (an integer taken from the arguments, a negative
  // one read as 0); -1 when neither is there. Larger values read as
  // INT_MAX / 2, beyond every bound and every argument list.
  int ParseNumber() {
    if (pos_ < fmt_.size() && fmt_[pos_] == '*') {
      ++pos_;
      const FormatArg& arg = IntegerArg();
      if (arg.kind() == FormatArg::Kind::UInt)
        return static_cast<int>(std::min<uint64_t>(arg.AsUInt(), INT_MAX / 2));
      return static_cast<int>(std::clamp<int64_t>(arg.AsInt(), 0, INT_MAX / 2));
    }
    if (pos_ >= fmt_.size() || !std::isdigit(static_cast<unsigned char>(fmt_[pos_]))) return -1;
    int64_t v = 0;
    while (pos_ < fmt_.size() && std::isdigit(static_cast<unsigned char>(fmt_[pos_])))
      v = std::min<int64_t>(v * 10 + (fmt_[pos_++] - '0'), INT_MAX / 2);
    return static_cast<int>(v);
  }

  Directive ParseDirective() {
    Directive d;
    int first = ParseNumber();
    if (pos_ < fmt_.size() && fmt_[pos_] == ':') {
      // An index moves the argument position; later directives go on from it.
      ++pos_;
      if (first < 0) Fail();
      next_arg_ = static_cast<size_t>(first);
      first = -1;
    }
    if (first < 0) {
      if (pos_ < fmt_.size() && fmt_[pos_] == '-') {
        d.left = true;
        ++pos_;
      }
      first = ParseNumber();
    }
    d.width = first < 0 ? 0 : first;
    if (pos_ < fmt_.size() && fmt_[pos_] == '.') {
      ++pos_;
      int precision = ParseNumber();
      d.precision = precision < 0 ? 0 : precision;
    }
    if (d.width > kMaxWidth || d.precision > kMaxWidth) FailBound();
    if (pos_ >= fmt_.size()) Fail();
    char type = fmt_[pos_++];
    d.type = type >= 'A' && type <= 'Z' ? static_cast<char>(type - 'A' + 'a') : type;
    return d;
  }

  static std::string Pad(std::string text, const Directive& d) {
    if (text.size() >= static_cast<size_t>(d.width)) return text;
    std::string blanks(d.width - text.size(), ' ');
    return d.left ? text + blanks : blanks + text;
  }

  // Zero-pads the digits of `text` (after any "-") to `precision` digits.
  static std::string MinDigits(std::string text, int precision) {
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    int digits = static_cast<int>(text.size() - start);
    if (precision > digits) text.insert(start, precision - digits, '0');
    return text;
  }

  // Integer arguments are 64-bit here; a negative value in the 32-bit
  // range is read as the 32-bit integer the run-time would have passed,
  // so Format("%x", {-1}) gives "FFFFFFFF".
  static uint64_t UnsignedValue(const FormatArg& arg) {
    if (arg.kind() == FormatArg::Kind::Int) {
      int64_t v = arg.AsInt();
      if (v < 0 && v >= INT32_MIN) return static_cast<uint32_t>(static_cast<int32_t>(v));
    }
    return arg.AsUInt();
  }

  const FormatArg& IntegerArg() {
    const FormatArg& arg = NextArg();
    if (arg.kind() != FormatArg::Kind::Int && arg.kind() != FormatArg::Kind::UInt) Fail();
    return arg;
  }

  double FloatArg() {
    const FormatArg& arg = NextArg();
    if (arg.kind() != FormatArg::Kind::Float) Fail();
    return arg.AsFloat();
  }

  static int Clamp(int precision, int fallback) {
    if (precision < 0) return fallback;
    return precision > kMaxFloatDigits ? kMaxFloatDigits : precision;
  }

  std::string Convert(const Directive& d) {
    const char dec = decimal_sep_;
    switch (d.type) {
      case 'd': {
        const FormatArg& arg = IntegerArg();
        std::string text = arg.kind() == FormatArg::Kind::UInt ? std::to_string(arg.AsUInt())
                                                               : std::to_string(arg.AsInt());
        return MinDigits(text, d.precision);
      }
      case 'u':
        return MinDigits(std::to_string(UnsignedValue(IntegerArg())), d.precision);
      case 'x':
        return IntToHex(UnsignedValue(IntegerArg()), d.precision);
      case 's': {
        const FormatArg& arg = NextArg();
        if (arg.kind() != FormatArg::Kind::Text) Fail();
        std::string_view text = arg.AsText();
        if (d.precision >= 0 && static_cast<size_t>(d.precision) < text.size())
          text = text.substr(0, d.precision);
        return std::string(text);
      }
      case 'f':
      case 'm':
        return floattext::Fixed(FloatArg(), Clamp(d.precision, kDefaultFixedDecimals), dec);
      case 'n':
        return floattext::Fixed(FloatArg(), Clamp(d.precision, kDefaultFixedDecimals), dec,
                                thousand_sep_);
      case 'e':
        return floattext::Scientific(FloatArg(), Clamp(d.precision, kDefaultSignificant), dec);
      case 'g':
        return floattext::General(FloatArg(), Clamp(d.precision, kDefaultSignificant), dec, 3);
      case 'p': {
        const FormatArg& arg = NextArg();
        if (arg.kind() != FormatArg::Kind::Pointer) Fail();
        return IntToHex(reinterpret_cast<uintptr_t>(arg.AsPointer()), 16);
      }
      default:
        Fail();
    }
  }

  std::string_view fmt_;
  std::vector<FormatArg> args_;
  // Read once per call: other threads may change the settings meanwhile.
  char decimal_sep_;
  char thousand_sep_;
  size_t pos_ = 0;
  size_t next_arg_ = 0;
};

}  // namespace

std::string Format(std::string_view fmt, FormatArgs args) { return Formatter(fmt, args).Run(); }

}  // namespace vcl
