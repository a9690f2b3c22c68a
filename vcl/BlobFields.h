// Fields of long values: TBlobField (ftBlob, bytes) and TMemoField
// (ftMemo, text). Their values travel through the stream the dataset's
// CreateBlobStream hands out, never through GetData and SetData; whether
// one is null is still asked through GetData with no buffer.
// A dataset that gives no stream makes every access fail with "Cannot
// access field '%s' as type Blob"; other failures as in Field.h.
#pragma once

#include <memory>

#include "vcl/Field.h"
#include "vcl/Stream.h"

namespace vcl {

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TBlobField : public TField {
 public:
  TBlobField() : TField(ftBlob) {}

 protected:
  explicit TBlobField(TFieldType type) : TField(type) {}
  std::unique_ptr<TStream> OpenStream(TBlobStreamMode mode) const;

  std::string GetAsString() const override;
  Variant GetValueVariant() const override { return Variant(GetAsString()); }
  void SetAsStringValue(std::string_view v) override;
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}
};

}  // namespace vcl
