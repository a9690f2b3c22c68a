#include "sadata/SaPackedDecimal.h"

#include <cstring>

#include "sadata/SaException.h"
#include "vcl/Format.h"

namespace {

constexpr uint8_t kSignPositive = 12;
constexpr uint8_t kSignNegative = 13;

uint8_t Nibble(const uint8_t* bytes, int index) {
  const uint8_t b = bytes[index / 2];
  return index % 2 == 0 ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
}

void SetNibble(uint8_t* bytes, int index, uint8_t value) {
  uint8_t& b = bytes[index / 2];
  b = index % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | (value << 4))
                     : static_cast<uint8_t>((b & 0xF0) | (value & 0x0F));
}

[[noreturn]] void RaiseBadDecimal(int32_t sqllen) {
  RaiseSaError(kSaValueError, 0,
               vcl::Format("Invalid decimal(%d,%d) value", {PackedPrecision(sqllen), PackedScale(sqllen)}));
}

}  // namespace

vcl::TBcd UnpackDecimal(const uint8_t* packed, int32_t sqllen) {
  const int precision = PackedPrecision(sqllen);
  const int scale = PackedScale(sqllen);
  if (precision > vcl::kMaxBcdDigits || scale > precision) RaiseBadDecimal(sqllen);
  const int first = precision % 2 == 0 ? 1 : 0;
  vcl::TBcd bcd;
  bcd.Precision = static_cast<uint8_t>(precision);
  for (int k = 0; k < precision; ++k) {
    const uint8_t digit = Nibble(packed, first + k);
    if (digit > 9) RaiseBadDecimal(sqllen);
    SetNibble(bcd.Fraction, k, digit);
  }
  const bool negative = Nibble(packed, first + precision) == kSignNegative;
  bcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (negative ? 0x80 : 0));
  return bcd;
}

void PackDecimal(const vcl::TBcd& value, int32_t sqllen, uint8_t* packed) {
  const int precision = PackedPrecision(sqllen);
  const int scale = PackedScale(sqllen);
  if (precision < 1 || precision > vcl::kMaxBcdDigits || scale > precision) RaiseBadDecimal(sqllen);
  vcl::TBcd fitted;
  try {
    fitted = vcl::NormalizeBcd(value, precision, scale, vcl::BcdFit::kRaise);
  } catch (const vcl::EBcdOverflowException&) {
    RaiseSaError(kSaValueError, 0,
                 vcl::Format("Value %s does not fit in decimal(%d,%d)",
                             {vcl::BcdToStr(value), precision, scale}));
  }
  const int first = precision % 2 == 0 ? 1 : 0;
  std::memset(packed, 0, static_cast<size_t>(PackedBytes(sqllen)));
  for (int k = 0; k < precision; ++k) SetNibble(packed, first + k, Nibble(fitted.Fraction, k));
  const bool negative = vcl::BcdIsNegativeBit(fitted) && !vcl::BcdIsZero(fitted);
  SetNibble(packed, first + precision, negative ? kSignNegative : kSignPositive);
}
