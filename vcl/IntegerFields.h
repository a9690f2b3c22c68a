// Integer fields: TIntegerField (ftInteger) with TSmallintField,
// TWordField and TAutoIncField, and TLargeintField (ftLargeint). Native
// forms and failures as in Field.h; a value beyond the kind's range
// raises the range error.
#pragma once

#include "vcl/Field.h"

namespace vcl {

class TIntegerField : public TField {
 public:
  TIntegerField() : TIntegerField(ftInteger, INT32_MIN, INT32_MAX) {}
  int DataSize() const override;

 protected:
  TIntegerField(TFieldType type, int32_t min, int32_t max)
      : TField(type), min_(min), max_(max) {}

  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  double GetAsFloat() const override { return GetAsInteger(); }
  Variant GetValueVariant() const override { return Variant(GetAsInteger()); }
  void SetAsStringValue(std::string_view v) override;
  void SetAsIntegerValue(int32_t v) override;
  void SetAsFloatValue(double v) override;
  void SetVariantValue(const Variant& v) override { SetAsLargeInt(v.AsInt64()); }

 private:
  int32_t min_;
  int32_t max_;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint, INT16_MIN, INT16_MAX) {}
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord, 0, UINT16_MAX) {}
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc, INT32_MIN, INT32_MAX) {}
};

class TLargeintField : public TField {
 public:
  TLargeintField() : TField(ftLargeint) {}
  int DataSize() const override { return 8; }

 protected:
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  Variant GetValueVariant() const override { return Variant(GetAsLargeInt()); }
  void SetAsStringValue(std::string_view v) override;
  void SetAsIntegerValue(int32_t v) override { SetAsLargeIntValue(v); }
  void SetAsLargeIntValue(int64_t v) override { SetData(&v); }
  void SetAsFloatValue(double v) override { SetAsLargeIntValue(Variant(v).AsInt64()); }
  void SetVariantValue(const Variant& v) override { SetAsLargeIntValue(v.AsInt64()); }
};

// "%d is not a valid value for field '%s'. The allowed range is %d to %d".
[[noreturn]] void RaiseFieldRangeError(int64_t value, const std::string& field, int64_t min,
                                       int64_t max);

}  // namespace vcl
