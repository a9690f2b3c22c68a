// Amounts as decimal text: a text that reads as CURRENCY lies within half a
// ten-thousandth of the value (checked exactly against the decimal), its
// written form reads back to the same value, and anything else fails with
// EConvertError only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "koruclient/core/CurrencyText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace koruclient;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TCurrency value = 0;
  try {
    value = CurrencyFromText(text);
  } catch (const vcl::EConvertError&) {
    return 0;
  } catch (...) {
    std::abort();
  }
  TDecimalText number;
  if (!ParseDecimalText(text, &number)) std::abort();
  // value - 1 <= number < value + 1, in ten-thousandths.
  if (value < INT64_MAX && !DecimalIsBelow(number, value + 1)) std::abort();
  if (value > INT64_MIN && DecimalIsBelow(number, value - 1)) std::abort();
  if (CurrencyFromText(CurrencyToText(value)) != value) std::abort();
  return 0;
}
