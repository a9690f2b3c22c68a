// TSaLongValue: a long value held outside the row, by length and address.
// A row buffer cell of a long column holds one (its long form).
#pragma once

#include <cstdint>
#include <cstring>

struct TSaLongValue {
  int32_t Length = 0;  // -1 while reading marks null
  uint8_t* Data = nullptr;  // Length bytes (malloc'ed), or none
};

// The value bytes of a long cell, after its flag byte. Cells are not
// aligned: read and write the value with ReadLongCell/WriteLongCell.
inline constexpr int32_t kSaLongCellValueSize = static_cast<int32_t>(sizeof(TSaLongValue));

inline TSaLongValue ReadLongCell(const uint8_t* value_bytes) {
  TSaLongValue v;
  std::memcpy(&v, value_bytes, sizeof v);
  return v;
}
inline void WriteLongCell(uint8_t* value_bytes, const TSaLongValue& v) {
  std::memcpy(value_bytes, &v, sizeof v);
}

// clear: frees Data and zeroes both. Otherwise a length of 0 or below, or
// no data, clears; else Data is resized to `length` and the bytes copied.
void SetLongValue(bool clear, TSaLongValue& value, int32_t length, const void* data);
