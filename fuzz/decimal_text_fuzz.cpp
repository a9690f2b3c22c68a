// Decimal and date text, BCD records and Variant conversions: any text is read or
// refused with the run-time's own exceptions, every decimal read prints
// back to the same value, any 34 bytes taken as a BCD record are printed
// or refused, and normalising never produces a malformed record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vcl/Bcd.h"
#include "vcl/Variant.h"

namespace {

void CheckRecord(const vcl::TBcd& bcd) {
  std::string text;
  try {
    text = vcl::BcdToStr(bcd);
  } catch (const vcl::EBcdException&) {
    return;  // a record that breaks the layout
  }
  vcl::TBcd back;
  if (!vcl::TryStrToBcd(text, back) || vcl::BcdCompare(back, bcd) != 0) std::abort();
  for (int precision : {1, 5, 19, 64}) {
    int scale = vcl::BcdScale(bcd) % (precision + 1);
    vcl::TBcd cut = vcl::NormalizeBcd(bcd, precision, scale, vcl::BcdFit::kCut);
    if (cut.Precision != precision || vcl::BcdScale(cut) != scale) std::abort();
    vcl::BcdToStr(cut);
  }
}

void Convert(const vcl::Variant& v) {
  auto attempt = [](auto&& conversion) {
    try {
      conversion();
    } catch (const vcl::EVariantError&) {
    } catch (const vcl::EBcdException&) {
    }
  };
  attempt([&] { v.AsInt64(); });
  attempt([&] { v.AsFloat(); });
  attempt([&] { v.AsBoolean(); });
  attempt([&] { v.AsDateTime(); });
  attempt([&] { v.AsCurrency(); });
  attempt([&] { CheckRecord(v.AsBcd()); });
  attempt([&] { vcl::VarCompareValue(v, vcl::Variant(1.5)); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vcl::TBcd bcd;
  if (vcl::TryStrToBcd(text, bcd)) CheckRecord(bcd);
  if (size >= sizeof(vcl::TBcd)) {
    std::memcpy(&bcd, data, sizeof(bcd));
    CheckRecord(bcd);
  }
  Convert(vcl::Variant(text));
  return 0;
}
