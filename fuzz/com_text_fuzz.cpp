// The COM layer's readers of outside text: GUIDs, CURRENCY amounts, UTF-8 and
// UTF-16, and VARIANT text read as every kind. Nothing fails unsafely, and
// what is read writes back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/com/com_currency.h"
#include "platform/com/com_guid.h"
#include "platform/com/com_utf16.h"
#include "platform/com/com_variant.h"

namespace {

void CheckGuid(std::string_view text) {
  plat::GUID guid{};
  if (plat::CLSIDFromString(text, &guid) != plat::S_OK) return;
  plat::GUID back{};
  if (plat::CLSIDFromString(plat::GuidToString(guid), &back) != plat::S_OK || !(back == guid)) std::abort();
}

void CheckCurrency(std::string_view text) {
  plat::CURRENCY value{};
  if (plat::CurrencyFromText(text, '.', &value) != plat::S_OK) return;
  plat::CURRENCY back{};
  if (plat::CurrencyFromText(plat::CurrencyToText(value, '.'), '.', &back) != plat::S_OK || back.int64 != value.int64) {
    std::abort();
  }
}

void CheckUtf(std::string_view text) {
  const std::u16string wide = plat::Utf16FromUtf8(text);
  const std::string narrow = plat::Utf8FromUtf16(wide);
  // What came out is well-formed, so it survives a second round unchanged.
  if (plat::Utf8FromUtf16(plat::Utf16FromUtf8(narrow)) != narrow) std::abort();
  std::u16string odd(text.size() / 2, u'\0');  // any UTF-16, surrogates unpaired included
  std::memcpy(odd.data(), text.data(), odd.size() * sizeof(char16_t));
  const std::string from_odd = plat::Utf8FromUtf16(odd);
  if (plat::Utf8FromUtf16(plat::Utf16FromUtf8(from_odd)) != from_odd) std::abort();
}

void CheckVariantText(std::string_view text) {
  plat::ComVariant source(text);
  for (plat::VARTYPE vt : {plat::VT_I1, plat::VT_UI1, plat::VT_I2, plat::VT_UI2, plat::VT_I4, plat::VT_UI4,
                           plat::VT_I8, plat::VT_UI8, plat::VT_R4, plat::VT_R8, plat::VT_CY, plat::VT_DATE,
                           plat::VT_BOOL}) {
    plat::ComVariant value;
    if (plat::VariantChangeType(value.Out(), &source.Get(), 0, vt) != plat::S_OK) continue;
    if (value.Type() != vt) std::abort();
    plat::ComVariant as_text;
    if (plat::VariantChangeType(as_text.Out(), &value.Get(), 0, plat::VT_BSTR) != plat::S_OK) continue;
    // Exact kinds read their own text back to the same value.
    if (vt == plat::VT_I4 || vt == plat::VT_I8 || vt == plat::VT_CY) {
      plat::ComVariant back;
      if (plat::VariantChangeType(back.Out(), &as_text.Get(), 0, vt) != plat::S_OK ||
          back.Get().llVal != value.Get().llVal) {
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckGuid(text);
  CheckCurrency(text);
  CheckUtf(text);
  CheckVariantText(text);
  return 0;
}
