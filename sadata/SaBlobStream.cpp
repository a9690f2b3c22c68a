#include "sadata/SaBlobStream.h"

#include <algorithm>
#include <cstring>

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

TSABlobStream::TSABlobStream(TSaDs& dataset, const vcl::TField& field, vcl::TBlobStreamMode mode)
    : fDataSet(dataset), fField(field), fMode(mode) {
  if (mode != vcl::bmWrite) fSize = static_cast<int32_t>(LongBytes(fDataSet.FieldCell(fField)).size());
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

int32_t TSABlobStream::Write(const void*, int32_t) {
  RaiseSaError(kSaUsageError, SCallNotAllowed, {"TSABlobStream.Write"});
}

int64_t TSABlobStream::Seek(int64_t offset, vcl::TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == vcl::soCurrent) base = fPosition;
  if (origin == vcl::soEnd) base = fSize;
  fPosition = static_cast<int32_t>(base + offset);
  return fPosition;
}
