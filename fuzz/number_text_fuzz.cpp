// Number texts. StrToInt and StrToFloat either read a value or refuse the
// text with EConvertError, and their Try and Def forms agree; a decimal
// integer reads as strtoll reads it, a floating text as strtod reads it;
// what they read writes back to a text that reads as the same value; and
// FloatToStr of any finite double reads back bit for bit.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vcl/Exception.h"
#include "vcl/FormatSettings.h"
#include "vcl/StrConv.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

void CheckFloatToStr(double v) {
  std::string text = vcl::FloatToStr(v);
  double back = 0;
  bool ok = vcl::TryStrToFloat(text, back);
  if (!std::isfinite(v)) {
    Check(text == "NAN" || text == "INF" || text == "-INF");
    Check(!ok);
    return;
  }
  // "-d.<16 digits>E-ddd" is the longest form.
  Check(text.size() <= 24);
  Check(ok && SameBits(back, v));
}

void CheckInt(const std::string& text) {
  int32_t v = 0;
  bool ok = vcl::TryStrToInt(text, v);
  Check(vcl::StrToIntDef(text, 7) == (ok ? v : 7));
  try {
    Check(vcl::StrToInt(text) == v && ok);
  } catch (const vcl::EConvertError&) {
    Check(!ok);
  }
  if (!ok) return;
  Check(vcl::StrToInt(vcl::IntToStr(v)) == v);
  Check(vcl::StrToInt("$" + vcl::IntToHex(static_cast<uint32_t>(v), 8)) == v);
  bool hex = text.find_first_of("$xX") != std::string::npos;
  if (!hex) Check(std::strtoll(text.c_str(), nullptr, 10) == v);
}

void CheckFloat(const std::string& text, char decimal_sep) {
  double v = 0;
  bool ok = vcl::TryStrToFloat(text, v);
  try {
    Check(SameBits(vcl::StrToFloat(text), v) && ok);
  } catch (const vcl::EConvertError&) {
    Check(!ok);
  }
  if (!ok) return;
  Check(std::isfinite(v));
  CheckFloatToStr(v);
  // An accepted text holds no "." when the separator is ",".
  std::string c_text = text;
  for (char& c : c_text)
    if (c == decimal_sep) c = '.';
  Check(SameBits(std::strtod(c_text.c_str(), nullptr), v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const char decimal_sep = in.ConsumeBool() ? ',' : '.';
  vcl::FormatSettings().DecimalSeparator = decimal_sep;
  CheckFloatToStr(std::bit_cast<double>(in.ConsumeIntegral<uint64_t>()));
  const std::string text = in.ConsumeRemainingBytesAsString();
  CheckInt(text);
  CheckFloat(text, decimal_sep);
  return 0;
}
