#include "sadata/SaBlobStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sadata/SaDs.h"
#include "sadata/SaException.h"
#include "sadata/SaLongCell.h"

namespace {

// The long value's bytes in `cell`; nothing for no cell, a null value or a
// cell without a long value.
std::string_view LongBytes(const uint8_t* cell) {
  if (cell == nullptr || (cell[0] & kSaCellLong) == 0 || (cell[0] & kSaCellNull) != 0) return {};
  return SaLongCellBytes(cell);
}

}  // namespace

TSABlobStream::TSABlobStream(TSaDs& dataset, vcl::TField& field, vcl::TBlobStreamMode mode)
    : fDataSet(dataset), fField(field), fMode(mode) {
  uint8_t* cell = fDataSet.FieldCell(fField);
  if (mode != vcl::bmWrite) {
    fSize = static_cast<int32_t>(LongBytes(cell).size());
  } else if (cell != nullptr && (cell[0] & kSaCellLong) != 0) {
    SaClearLongCell(cell);
    cell[0] |= kSaCellNull;
  }
}

int32_t TSABlobStream::Read(void* buffer, int32_t count) {
  const std::string_view bytes = LongBytes(fDataSet.FieldCell(fField));
  const auto length = static_cast<int32_t>(bytes.size());
  if (count < 1) return length;
  // A position moved before the start reads nothing.
  const int32_t n = fPosition < 0 ? 0 : std::clamp(length - fPosition, 0, count);
  if (n > 0) std::memcpy(buffer, bytes.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int32_t TSABlobStream::Write(const void* buffer, int32_t count) {
  uint8_t* cell = fDataSet.FieldCell(fField);
  // A field whose cell holds no long value is not written through here.
  if (cell == nullptr || (cell[0] & kSaCellLong) == 0 || fPosition < 0) return 0;
  // A long column of the server takes any length; a shorter column no more
  // than its size.
  const int32_t limit =
      fDataSet.IsUnboundedField(fField) ? std::numeric_limits<int32_t>::max() : fField.Size();
  const int32_t room = std::max(limit - fPosition, 0);
  const int32_t stored = std::clamp(count, 0, room);
  std::string value;
  if (fPosition > 0) {
    value = std::string(LongBytes(cell));
    if (static_cast<int32_t>(value.size()) < fPosition + stored) {
      value.resize(static_cast<size_t>(fPosition + stored), '\0');
    }
  } else {
    value.resize(static_cast<size_t>(stored));
  }
  if (stored > 0) std::memcpy(value.data() + fPosition, buffer, static_cast<size_t>(stored));
  SaSetLongCell(cell, value);
  cell[0] &= static_cast<uint8_t>(~kSaCellNull);
  fPosition += stored;
  if (count > 0) fDataSet.DataEvent(vcl::deFieldChange, &fField);
  // What was stored: a caller writing past the size sees it was cut.
  return stored;
}

int64_t TSABlobStream::Seek(int64_t offset, vcl::TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == vcl::soCurrent) base = fPosition;
  if (origin == vcl::soEnd) base = fSize;
  fPosition = static_cast<int32_t>(base + offset);
  return fPosition;
}
