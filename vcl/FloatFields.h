// Fields of fractional numbers: TFloatField (ftFloat, a double),
// TBCDField (ftBCD: a TBcd whose value is taken as currency, four
// decimals) and TFMTBCDField (ftFMTBcd: the TBcd itself). Native forms and
// failures as in Field.h.
#pragma once

#include "vcl/Field.h"

namespace vcl {

class TFloatField : public TField {
 public:
  TFloatField() : TField(ftFloat) {}
  int DataSize() const override { return 8; }

 protected:
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override { return Variant(GetAsFloat()).AsInteger(); }
  int64_t GetAsLargeInt() const override { return Variant(GetAsFloat()).AsInt64(); }
  double GetAsFloat() const override;
  TBcd GetAsBCD() const override { return DoubleToBcd(GetAsFloat()); }
  Variant GetValueVariant() const override { return Variant(GetAsFloat()); }
  void SetAsStringValue(std::string_view v) override;
  void SetAsIntegerValue(int32_t v) override { SetAsFloatValue(v); }
  void SetAsFloatValue(double v) override { SetData(&v); }
  void SetAsBCDValue(const TBcd& v) override { SetAsFloatValue(BcdToDouble(v)); }
  void SetVariantValue(const Variant& v) override { SetAsFloatValue(v.AsFloat()); }
};

// The common part of the two decimal kinds: the stored TBcd.
class TBcdFieldBase : public TField {
 public:
  int DataSize() const override { return static_cast<int>(sizeof(TBcd)); }
  // Digits of the column; Size() is its scale.
  int Precision() const { return precision_; }
  void SetPrecision(int precision) { precision_ = precision; }

 protected:
  using TField::TField;
  // The stored value; zero when null.
  TBcd Stored() const;
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override { return BcdToInt64(Stored()); }
  double GetAsFloat() const override;
  int64_t GetAsCurrency() const override { return BcdToCurr(Stored()); }
  TBcd GetAsBCD() const override { return Stored(); }
  void SetAsBCDValue(const TBcd& v) override { SetData(&v); }
  // Reads text as a number for this field, or raises the field's error.
  Variant NumberFromText(std::string_view v) const;

 private:
  int precision_ = 0;
};

class TBCDField : public TBcdFieldBase {
 public:
  TBCDField() : TBcdFieldBase(ftBCD) {}

 protected:
  Variant GetValueVariant() const override { return Variant::FromCurrency(GetAsCurrency()); }
  void SetAsStringValue(std::string_view v) override;
  void SetAsIntegerValue(int32_t v) override { SetAsCurrencyValue(int64_t{v} * 10000); }
  void SetAsFloatValue(double v) override { SetAsCurrencyValue(Variant(v).AsCurrency()); }
  void SetAsCurrencyValue(int64_t v) override { SetAsBCDValue(CurrToBcd(v)); }
  void SetVariantValue(const Variant& v) override { SetAsCurrencyValue(v.AsCurrency()); }
};

class TFMTBCDField : public TBcdFieldBase {
 public:
  TFMTBCDField() : TBcdFieldBase(ftFMTBcd) {}

 protected:
  Variant GetValueVariant() const override { return Variant(Stored()); }
  void SetAsStringValue(std::string_view v) override;
  void SetAsIntegerValue(int32_t v) override { SetAsBCDValue(IntegerToBcd(v)); }
  void SetAsLargeIntValue(int64_t v) override { SetAsBCDValue(IntegerToBcd(v)); }
  void SetAsFloatValue(double v) override { SetAsBCDValue(Variant(v).AsBcd()); }
  void SetAsCurrencyValue(int64_t v) override { SetAsBCDValue(CurrToBcd(v)); }
  void SetVariantValue(const Variant& v) override { SetAsBCDValue(v.AsBcd()); }
};

}  // namespace vcl
