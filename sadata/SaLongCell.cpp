/*
 * Manages the long value behind a cell's flag byte: each change reads it into a local
 * TSaLongValue, lets SetLongValue handle the memory and writes the result back. The flag byte
 * itself is left as it is.
 */
#include "sadata/SaLongCell.h"

#include "sadata/SaLongValue.h"

void SaClearLongCell(uint8_t* cell) {
  TSaLongValue value = ReadLongCell(cell + 1);
  SetLongValue(true, value, 0, nullptr);
  // Without this write the cell would keep the freed address.
  WriteLongCell(cell + 1, value);
}

void SaOwnLongCell(uint8_t* cell) {
  const TSaLongValue shared = ReadLongCell(cell + 1);
  // Starting from an empty value forces a new allocation, leaving the other row's data alone.
  TSaLongValue own;
  SetLongValue(false, own, shared.Length, shared.Data);
  WriteLongCell(cell + 1, own);
}

// The view points into the cell's data and ends when that is replaced or freed.
std::string_view SaLongCellBytes(const uint8_t* cell) {
  const TSaLongValue value = ReadLongCell(cell + 1);
  if (value.Data == nullptr || value.Length <= 0) return {};
  return std::string_view(reinterpret_cast<const char*>(value.Data),
                          static_cast<size_t>(value.Length));
}

void SaSetLongCell(uint8_t* cell, std::string_view bytes) {
  TSaLongValue value = ReadLongCell(cell + 1);
  SetLongValue(false, value, static_cast<int32_t>(bytes.size()), bytes.data());
  WriteLongCell(cell + 1, value);
}
