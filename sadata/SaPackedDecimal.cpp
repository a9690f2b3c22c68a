/*
 * Converts between packed decimals, with two digits a byte and the sign in the last nibble, and
 * BCD values. Precision and scale come from sqllen, and both directions check them before touching
 * any digits. Digits and sign take precision + 1 nibbles; an even precision puts one unused nibble
 * in front to fill whole bytes, so both directions shift by one nibble there.
 */
#include "sadata/SaPackedDecimal.h"

#include <cstring>

#include "sadata/SaException.h"
#include "vcl/Format.h"

namespace {

constexpr uint8_t kSignPositive = 12;
constexpr uint8_t kSignNegative = 13;

// Index 0 is the high half of the first byte, index 1 its low half.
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
  vcl::TBcd bcd;
  bcd.Precision = static_cast<uint8_t>(precision);
  // Two digits a byte. With an odd precision the digits stand where the
  // BCD value keeps them; with an even one they come one nibble later.
  const int whole = precision / 2;
  uint8_t bad = 0;  // a nibble above 9 sets bit 4 (after adding 6)
  if (precision % 2 != 0) {
    for (int j = 0; j < whole; ++j) {
      const uint8_t b = packed[j];
      bad |= static_cast<uint8_t>(((b >> 4) + 6) | ((b & 0x0F) + 6));
      bcd.Fraction[j] = b;
    }
    // The last byte holds the final digit above the sign, so only its high half is a digit.
    const uint8_t last = packed[whole] >> 4;
    bad |= static_cast<uint8_t>(last + 6);
    bcd.Fraction[whole] = static_cast<uint8_t>(last << 4);
  } else {
    for (int j = 0; j < whole; ++j) {
      // 12.34 as decimal(4,2) is 01 23 4C: the low half of 01 and the high half of 23 give 12,
      // then 3 and 4 give 34.
      const auto b = static_cast<uint8_t>((packed[j] << 4) | (packed[j + 1] >> 4));
      bad |= static_cast<uint8_t>(((b >> 4) + 6) | ((b & 0x0F) + 6));
      bcd.Fraction[j] = b;
    }
  }
  // The check runs once after the loops: 9 + 6 = 15 leaves bit 4 clear, while 10 + 6 = 16 sets it.
  if ((bad & 0x10) != 0) RaiseBadDecimal(sqllen);
  // The sign stands at nibble 3 for precision 3 and at nibble 5 for precision 4. Any nibble other
  // than 13 is read as positive.
  const bool negative = Nibble(packed, (precision % 2 == 0 ? 1 : 0) + precision) == kSignNegative;
  bcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (negative ? 0x80 : 0));
  return bcd;
}

void PackDecimal(const vcl::TBcd& value, int32_t sqllen, uint8_t* packed) {
  const int precision = PackedPrecision(sqllen);
  const int scale = PackedScale(sqllen);
  if (precision < 1 || precision > vcl::kMaxBcdDigits || scale > precision) RaiseBadDecimal(sqllen);
  vcl::TBcd fitted;
  try {
    // Brings the digits to exactly the target precision and scale, so digit k below belongs at
    // nibble first + k. An overflow is reported with the value and the target type.
    fitted = vcl::NormalizeBcd(value, precision, scale, vcl::BcdFit::kRaise);
  } catch (const vcl::EBcdOverflowException&) {
    RaiseSaError(kSaValueError, 0,
                 vcl::Format("Value %s does not fit in decimal(%d,%d)",
                             {vcl::BcdToStr(value), precision, scale}));
  }
  const int first = precision % 2 == 0 ? 1 : 0;
  // Clearing first leaves the unused leading nibble of an even precision at 0.
  std::memset(packed, 0, static_cast<size_t>(PackedBytes(sqllen)));
  for (int k = 0; k < precision; ++k) SetNibble(packed, first + k, Nibble(fitted.Fraction, k));
  // A zero that carries a negative bit is stored as positive. For comparison, -1.23 as
  // decimal(4,2) becomes 00 12 3D.
  const bool negative = vcl::BcdIsNegativeBit(fitted) && !vcl::BcdIsZero(fitted);
  SetNibble(packed, first + precision, negative ? kSignNegative : kSignPositive);
}
