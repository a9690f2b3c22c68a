// The packed decimal of descriptors (type 484): sqllen = precision + 256 x
// scale; precision / 2 + 1 bytes, one digit per nibble, the last nibble the
// sign (12 positive, 13 negative), a leading 0 nibble with an even
// precision.
#pragma once

#include <cstdint>

#include "vcl/Bcd.h"

inline int PackedPrecision(int32_t sqllen) { return sqllen & 0xFF; }
inline int PackedScale(int32_t sqllen) { return (sqllen >> 8) & 0xFF; }
inline int PackedBytes(int32_t sqllen) { return PackedPrecision(sqllen) / 2 + 1; }

// The descriptor's value as a TBcd of the descriptor's precision and scale.
// SaException kind 2 for a precision above 64 or a digit nibble above 9.
vcl::TBcd UnpackDecimal(const uint8_t* packed, int32_t sqllen);
// Writes `value` brought to the descriptor's precision and scale: fraction
// digits beyond the scale are cut off, missing digits are 0. SaException
// kind 2 when its integer digits do not fit (nothing is written then).
void PackDecimal(const vcl::TBcd& value, int32_t sqllen, uint8_t* packed);
