// Date and time fields: TDateTimeField (ftDateTime), TDateField (ftDate)
// and TTimeField (ftTime). Native forms as in Field.h. Shown with the
// settings' ShortDateFormat (dates), LongTimeFormat (times) or "c"; a
// field without a value reads as the zero date-time, 1899-12-30 00:00.
// A text is read by StrToDateTime (EConvertError "'%s' is not a valid date
// and time"); other failures as in Field.h.
#pragma once

#include "vcl/Field.h"

namespace vcl {

class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(ftDateTime) {}
  int DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }

 protected:
  explicit TDateTimeField(TFieldType type) : TField(type) {}

  std::string GetAsString() const override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  TDateTime GetAsDateTime() const override;
  Variant GetValueVariant() const override { return Variant::FromDate(GetAsDateTime()); }
  void SetAsStringValue(std::string_view v) override;
  void SetAsFloatValue(double v) override { SetAsDateTimeValue(v); }
  void SetAsDateTimeValue(TDateTime v) override;
  void SetVariantValue(const Variant& v) override { SetAsDateTimeValue(v.AsDateTime()); }
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
};

}  // namespace vcl
