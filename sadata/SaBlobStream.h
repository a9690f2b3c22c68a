// TSABlobStream: the stream through which a long text or binary field
// (ftMemo, ftBlob) of a TSaDs is read and written. The value is the long
// value held in the field's cell of the record the dataset shows now.
#pragma once

#include <cstdint>

#include "vcl/BlobFields.h"
#include "vcl/Field.h"
#include "vcl/Stream.h"

class TSaDs;

class TSABlobStream : public vcl::TStream {
 public:
  // In read mode the stream's size is the value's length; in write mode it
  // is 0 and the value is cleared to null.
  TSABlobStream(TSaDs& dataset, vcl::TField& field, vcl::TBlobStreamMode mode);

  // Copies up to `count` bytes from the position on and advances by what
  // was copied. 0 when the record shows no value (no record, a null value
  // or a cell without a long value); a count below 1 gives the value's
  // length.
  int32_t Read(void* buffer, int32_t count) override;
  // Stores `count` bytes at the position, cut so the value does not pass
  // the field's Size (not cut for a long text or binary column of the
  // server, whose Size says 65535), growing it with zero bytes
  // when the position is past its end; the value is no longer null.
  // Returns the number stored (0 without a record or at a negative
  // position) and raises the field-change event when count > 0.
  int32_t Write(const void* buffer, int32_t count) override;
  // From the beginning, the position or the size; not limited.
  int64_t Seek(int64_t offset, vcl::TSeekOrigin origin) override;
  // Changes only the stream's size.
  void SetSize(int64_t size) override { fSize = static_cast<int32_t>(size); }

 private:
  TSaDs& fDataSet;
  vcl::TField& fField;
  vcl::TBlobStreamMode fMode;
  int32_t fSize = 0;
  int32_t fPosition = 0;
};
