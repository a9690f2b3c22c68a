// Format: any format text with up to six arguments of any kind either
// gives a text of bounded length or raises EConvertError; nothing else
// escapes, and no directive builds more than its bounded width.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/FormatSettings.h"

namespace {

constexpr size_t kMaxArgs = 6;
// The largest width or precision Format accepts, and more than the longest
// float text ("%.18f" of the largest double) takes.
constexpr size_t kMaxField = 4096;

vcl::FormatArg DrawArg(FuzzedDataProvider& in, std::string& text) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: return static_cast<long long>(in.ConsumeIntegral<int64_t>());
    case 1: return static_cast<unsigned long long>(in.ConsumeIntegral<uint64_t>());
    case 2: {
      uint64_t bits = in.ConsumeIntegral<uint64_t>();
      double v;
      static_assert(sizeof v == sizeof bits);
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 3: text = in.ConsumeRandomLengthString(64); return std::string_view(text);
    default: return reinterpret_cast<const void*>(in.ConsumeIntegral<uintptr_t>());
  }
}

std::string Call(const std::string& fmt, const std::array<vcl::FormatArg, kMaxArgs>& a,
                 size_t count) {
  switch (count) {
    case 0: return vcl::Format(fmt, {});
    case 1: return vcl::Format(fmt, {a[0]});
    case 2: return vcl::Format(fmt, {a[0], a[1]});
    case 3: return vcl::Format(fmt, {a[0], a[1], a[2]});
    case 4: return vcl::Format(fmt, {a[0], a[1], a[2], a[3]});
    case 5: return vcl::Format(fmt, {a[0], a[1], a[2], a[3], a[4]});
    default: return vcl::Format(fmt, {a[0], a[1], a[2], a[3], a[4], a[5]});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  vcl::FormatSettings().DecimalSeparator = in.ConsumeBool() ? ',' : '.';
  size_t count = in.ConsumeIntegralInRange<size_t>(0, kMaxArgs);
  std::array<std::string, kMaxArgs> texts;
  std::array<vcl::FormatArg, kMaxArgs> args{0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < count; ++i) args[i] = DrawArg(in, texts[i]);
  const std::string fmt = in.ConsumeRemainingBytesAsString();

  std::string out;
  try {
    out = Call(fmt, args, count);
  } catch (const vcl::EConvertError&) {
    return 0;
  }
  // Every directive takes at least two format characters and gives at
  // most one field (or one text argument, whole).
  if (out.size() > fmt.size() + (fmt.size() / 2) * (kMaxField + 64)) std::abort();
  if (fmt.find('%') == std::string::npos && out != fmt) std::abort();
  return 0;
}
