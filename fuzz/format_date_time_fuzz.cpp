// FormatDateTime with any format, any settings formats and any value:
// a value on the calendar always gives a text of bounded length, any other
// value (NaN, infinities, beyond 0001..9999) raises EConvertError, and a
// decoded date encodes back to its day.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/FormatSettings.h"

namespace {

// Days before 1899-12-30 count their time away from zero, so 0001-01-01
// reaches down to (and excludes) its day number minus one.
constexpr double kBelowFirstDay = -693594;
constexpr double kAfterLastDay = 2958466;
constexpr size_t kMaxSetting = 32;
// The longest text one specifier gives on its own ("September",
// "Wednesday", a 4-digit year) is well below this.
constexpr size_t kMaxPiece = 16;

bool OnCalendar(double v) { return v > kBelowFirstDay && v < kAfterLastDay; }

double DrawValue(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::bit_cast<double>(in.ConsumeIntegral<uint64_t>());
  return in.ConsumeFloatingPointInRange(kBelowFirstDay - 2, kAfterLastDay + 2);
}

void DrawSettings(FuzzedDataProvider& in, vcl::TFormatSettings& s) {
  s.DateSeparator = in.ConsumeIntegral<char>();
  s.TimeSeparator = in.ConsumeIntegral<char>();
  for (std::string* text : {&s.ShortDateFormat, &s.LongDateFormat, &s.ShortTimeFormat,
                            &s.LongTimeFormat, &s.TimeAMString, &s.TimePMString})
    *text = in.ConsumeRandomLengthString(kMaxSetting);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const double value = DrawValue(in);
  vcl::FormatSettings() = vcl::TFormatSettings();
  if (in.ConsumeBool()) DrawSettings(in, vcl::FormatSettings());
  const std::string format = in.ConsumeRemainingBytesAsString();

  std::string out;
  try {
    out = vcl::FormatDateTime(format, value);
  } catch (const vcl::EConvertError&) {
    Check(!OnCalendar(value));
    return 0;
  }
  Check(OnCalendar(value));
  // A specifier of the format may name a settings format, whose own
  // specifiers give single pieces; "c" names two of them.
  size_t per_char = 2 * (kMaxSetting + 1) * (kMaxPiece + kMaxSetting);
  Check(out.size() <= (format.size() + 1) * per_char);

  int year, month, day;
  vcl::DecodeDate(value, year, month, day);
  Check(vcl::EncodeDate(year, month, day) == std::trunc(value));
  return 0;
}
