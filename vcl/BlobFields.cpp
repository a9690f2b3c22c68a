/*
 * Moves a long value as a whole between a string and the stream its dataset opens for it. Reading
 * and writing get that stream from one helper, where a missing dataset and a missing stream end in
 * the same access error.
 */
#include "vcl/BlobFields.h"

#include <limits>

#include "vcl/DataSet.h"

namespace vcl {

std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode mode) const {
  std::unique_ptr<TStream> stream;
  if (DataSet() != nullptr) stream = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), mode);
  if (!stream) AccessError("Blob");
  return stream;
}

std::string TBlobField::GetAsString() const {
  std::unique_ptr<TStream> stream = OpenStream(bmRead);
  std::string value;
  char chunk[65536];
  for (;;) {
    int32_t count = stream->Read(chunk, sizeof(chunk));
    if (count <= 0) break;
    value.append(chunk, static_cast<size_t>(count));
  }
  return value;
}

void TBlobField::SetAsStringValue(std::string_view v) {
  // The stream takes its count as an int32_t, so a longer value is refused before the cast.
  if (v.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    AccessError("String");
  CheckWritable();
  std::unique_ptr<TStream> stream = OpenStream(bmWrite);
  if (!v.empty()) stream->Write(v.data(), static_cast<int32_t>(v.size()));
}

}  // namespace vcl
