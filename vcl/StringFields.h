// Fields of short texts and bytes: TStringField (ftString: at most Size
// characters, cut at a zero byte) and TVarBytesField (ftVarBytes: at most
// Size bytes). Longer values written are cut to Size. Native forms and
// failures as in Field.h; a TStringField reads as a number through
// StrToInt / StrToFloat (EConvertError) and as True when its text starts
// with T, t, Y or y.
#pragma once

#include <algorithm>

#include "vcl/Field.h"

namespace vcl {

class TStringField : public TField {
 public:
  TStringField() : TField(ftString) { SetSize(20); }
  int DataSize() const override { return std::max(Size(), 0) + 1; }

 protected:
  std::string GetAsString() const override;
  void AppendAsStringValue(std::string& out) const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  bool GetAsBoolean() const override;
  Variant GetValueVariant() const override { return Variant(GetAsString()); }
  void SetAsStringValue(std::string_view v) override;
  void SetAsIntegerValue(int32_t v) override;
  void SetAsLargeIntValue(int64_t v) override;
  void SetAsFloatValue(double v) override;
  void SetAsBooleanValue(bool v) override { SetAsStringValue(v ? "T" : "F"); }
};

class TVarBytesField : public TField {
 public:
  TVarBytesField() : TField(ftVarBytes) { SetSize(16); }
  int DataSize() const override { return std::clamp(Size(), 0, 65535) + 2; }

 protected:
  std::string GetAsString() const override;
  Variant GetValueVariant() const override { return Variant(GetAsString()); }
  void SetAsStringValue(std::string_view v) override;
};

}  // namespace vcl
