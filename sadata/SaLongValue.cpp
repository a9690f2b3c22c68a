/*
 * Keeps a long value's length and malloc'ed data in step, whether clearing, allocating or
 * resizing.
 */
#include "sadata/SaLongValue.h"

#include <cstdlib>
#include <new>

void SetLongValue(bool clear, TSaLongValue& value, int32_t length, const void* data) {
  if (clear || length <= 0 || data == nullptr) {
    std::free(value.Data);
    value.Data = nullptr;
    value.Length = 0;
    return;
  }
  void* grown = std::realloc(value.Data, static_cast<size_t>(length));
  // A failed realloc leaves the old block and the value intact, so the caller still owns valid
  // data.
  if (grown == nullptr) throw std::bad_alloc();
  value.Data = static_cast<uint8_t*>(grown);
  value.Length = length;
  std::memcpy(value.Data, data, static_cast<size_t>(length));
}
