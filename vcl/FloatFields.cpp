/*
 * Converts between text, doubles and stored decimals for fractional fields. Reads go through
 * GetData, and a null comes out as an empty string or zero. Text writes clear the field when
 * empty; otherwise they parse first and store last, so unreadable text raises before anything is
 * stored.
 */
#include "vcl/FloatFields.h"

#include "vcl/DataSet.h"
#include "vcl/DatabaseError.h"
#include "vcl/IntegerFields.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

[[noreturn]] void RaiseInvalidFloat(std::string_view text, const std::string& field) {
  DatabaseError("'" + std::string(text) + "' is not a valid floating point value for field '" +
                field + "'");
}

}  // namespace

double TFloatField::GetAsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0.0;
}

std::string TFloatField::GetAsString() const { return IsNull() ? "" : FloatToStr(GetAsFloat()); }

void TFloatField::SetAsStringValue(std::string_view v) {
  if (v.empty()) return Clear();
  double value = 0;
  if (!TryStrToFloat(v, value)) RaiseInvalidFloat(v, FieldName());
  SetAsFloatValue(value);
}

TBcd TBcdFieldBase::Stored() const {
  TBcd v;
  return GetData(&v) ? v : TBcd();
}

double TBcdFieldBase::GetAsFloat() const {
  double value = 0;
  // The data set may supply the double itself; the stored decimal is converted only when it
  // declines.
  if (OwnDataSet().FieldBcdAsFloat(const_cast<TBcdFieldBase&>(*this), value)) return value;
  return BcdToDouble(Stored());
}

std::string TBcdFieldBase::GetAsString() const { return IsNull() ? "" : BcdToStr(Stored()); }

int32_t TBcdFieldBase::GetAsInteger() const {
  // Checking in 64 bits makes an out-of-range value raise instead of being cut by the cast.
  int64_t v = BcdToInt64(Stored());
  if (v < INT32_MIN || v > INT32_MAX) RaiseFieldRangeError(v, FieldName(), INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(v);
}

Variant TBcdFieldBase::NumberFromText(std::string_view v) const {
  TBcd exact;
  // The decimal parse comes first so the digits don't pass through a double; only text it rejects
  // is tried as a float.
  if (TryStrToBcd(v, exact)) return Variant(exact);
  double number = 0;
  if (!TryStrToFloat(v, number)) RaiseInvalidFloat(v, FieldName());
  return Variant(number);
}

void TBCDField::SetAsStringValue(std::string_view v) {
  if (v.empty()) return Clear();
  SetAsCurrencyValue(NumberFromText(v).AsCurrency());
}

void TFMTBCDField::SetAsStringValue(std::string_view v) {
  if (v.empty()) return Clear();
  SetAsBCDValue(NumberFromText(v).AsBcd());
}

}  // namespace vcl
