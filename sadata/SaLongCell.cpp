#include "sadata/SaLongCell.h"

#include <cstdlib>
#include <cstring>

namespace {

struct TLongCell {
  int32_t Length = 0;
  uint8_t* Data = nullptr;
};

TLongCell Read(const uint8_t* cell) {
  TLongCell value;
  std::memcpy(&value, cell + 1, sizeof value);
  return value;
}

void Write(uint8_t* cell, const TLongCell& value) { std::memcpy(cell + 1, &value, sizeof value); }

// Writes a copy of `bytes` over whatever the cell held, without freeing it.
void WriteCopy(uint8_t* cell, std::string_view bytes) {
  TLongCell value;
  if (!bytes.empty()) {
    value.Data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(value.Data, bytes.data(), bytes.size());
    value.Length = static_cast<int32_t>(bytes.size());
  }
  Write(cell, value);
}

}  // namespace

void SaClearLongCell(uint8_t* cell) {
  TLongCell value = Read(cell);
  std::free(value.Data);
  Write(cell, TLongCell{});
}

void SaOwnLongCell(uint8_t* cell) {
  TLongCell value = Read(cell);
  if (value.Data == nullptr || value.Length <= 0) {
    Write(cell, TLongCell{});
    return;
  }
  WriteCopy(cell, std::string_view(reinterpret_cast<const char*>(value.Data),
                                       static_cast<size_t>(value.Length)));
}

std::string_view SaLongCellBytes(const uint8_t* cell) {
  TLongCell value = Read(cell);
  if (value.Data == nullptr || value.Length <= 0) return {};
  return std::string_view(reinterpret_cast<const char*>(value.Data),
                          static_cast<size_t>(value.Length));
}

void SaSetLongCell(uint8_t* cell, std::string_view bytes) {
  SaClearLongCell(cell);
  WriteCopy(cell, bytes);
}
