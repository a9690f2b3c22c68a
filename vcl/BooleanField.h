// TBooleanField (ftBoolean): native form a 16-bit -1 or 0. Shown as
// "True" or "False"; set from any prefix of those, in any case.
// Failures as in Field.h.
#pragma once

#include "vcl/Field.h"

namespace vcl {

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean) {}
  int DataSize() const override { return 2; }

 protected:
  std::string GetAsString() const override;
  bool GetAsBoolean() const override;
  Variant GetValueVariant() const override { return Variant(GetAsBoolean()); }
  void SetAsStringValue(std::string_view v) override;
  void SetAsBooleanValue(bool v) override;
  void SetVariantValue(const Variant& v) override { SetAsBooleanValue(v.AsBoolean()); }
};

}  // namespace vcl
