// TField: one column of a dataset's current record, read and written
// through the dataset (TDataSet::GetFieldData / SetFieldData) in the
// field's native form, and shown as text, numbers, dates or a Variant.
//
// Native forms (what GetData reads and SetData writes; DataSize() bytes):
//   ftString           Size characters and a terminating zero byte
//   ftSmallint, ftWord 16-bit integer        ftBoolean  16-bit, -1 or 0
//   ftInteger, ftAutoInc 32-bit integer      ftLargeint 64-bit integer
//   ftFloat            double                ftBCD, ftFMTBcd  TBcd
//   ftDate             32-bit TTimeStamp.Date
//   ftTime             32-bit TTimeStamp.Time (milliseconds)
//   ftDateTime         double: TimeStampToMSecs of the value
//   ftVarBytes         16-bit length, then up to Size bytes
//   ftBlob, ftMemo     none: read and written through the dataset's
//                      CreateBlobStream
//
// A field without a value (IsNull) reads as "", 0, False, the zero date or
// a null Variant. Setting an empty text, or a null or unassigned Variant,
// clears the field.
//
// Failures (EDatabaseError, prefixed by the dataset's name when it has
// one):
//   "Cannot access field '%s' as type %s"  a conversion the field's kind
//       does not have (AsBoolean of an integer field, ...)
//   "Dataset not in edit or insert mode"  writing while the dataset is
//       not in a state that writes records
//   "'%s' is not a valid integer value for field '%s'", "... floating
//       point value ...", "... boolean value ..."  text that does not read
//   "%d is not a valid value for field '%s'. The allowed range is %d to
//       %d"  an integer beyond the field's range
// Conversions of numbers may also raise EBcdOverflowException (a decimal
// beyond the currency range) and EConvertError (a date off the calendar, a
// date text that does not read).
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vcl/Bcd.h"
#include "vcl/DateTime.h"
#include "vcl/FieldTypes.h"
#include "vcl/Variant.h"

namespace vcl {

class TDataSet;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

class TField {
 public:
  explicit TField(TFieldType data_type) : data_type_(data_type) { valid_chars_.set(); }
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name) { field_name_ = std::move(name); }
  // The column's number from 1 while the field is bound to its dataset's
  // definitions; 0 otherwise, and for calculated and lookup fields.
  int FieldNo() const { return field_no_; }
  TFieldType DataType() const { return data_type_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind) { field_kind_ = kind; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  // Position in the dataset's field list, or -1.
  int Index() const;
  // The characters an editor accepts; all 256 by default.
  std::bitset<256>& ValidChars() { return valid_chars_; }
  // Bytes of the native form.
  virtual int DataSize() const { return 0; }

  bool IsNull() const { return GetIsNull(); }
  void Clear() { SetData(nullptr); }

  std::string AsString() const { return GetAsString(); }
  // Appends AsString's text to `out`: for a writer that joins many values
  // into one buffer without a string for each. Failures as AsString.
  void AppendAsString(std::string& out) const { AppendAsStringValue(out); }
  void SetAsString(std::string_view v) { SetAsStringValue(v); }
  int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(int32_t v) { SetAsIntegerValue(v); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t v) { SetAsLargeIntValue(v); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double v) { SetAsFloatValue(v); }
  // Ten-thousandths.
  int64_t AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(int64_t v) { SetAsCurrencyValue(v); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool v) { SetAsBooleanValue(v); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetAsDateTimeValue(v); }
  TBcd AsBCD() const { return GetAsBCD(); }
  void SetAsBCD(const TBcd& v) { SetAsBCDValue(v); }
  Variant AsVariant() const;
  void SetAsVariant(const Variant& v);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& v) { SetAsVariant(v); }
  // The text shown for the value; AsString unless a kind says otherwise.
  std::string DisplayText() const { return GetAsString(); }

  // Called after the field's value changed.
  std::function<void(TField&)> OnChange;

  // For the dataset and the field kinds: the value in native form. GetData
  // returns false, and writes nothing, when the field has no value; a null
  // `buffer` only asks that. SetData with a null buffer clears the value.
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);
  // Runs OnChange; the dataset calls it on its field-change event.
  void Change();

 protected:
  friend class TDataSet;
  [[noreturn]] void AccessError(const char* type_name) const;
  [[noreturn]] void FieldError(const std::string& message) const;
  // The field's dataset; raises "Field '%s' has no dataset" without one.
  TDataSet& OwnDataSet() const;
  // Raises "Dataset not in edit or insert mode" unless the dataset's state
  // writes records; also for values that bypass SetData (blob streams).
  void CheckWritable() const;

  virtual bool GetIsNull() const { return !GetData(nullptr); }
  virtual std::string GetAsString() const { AccessError("String"); }
  virtual void AppendAsStringValue(std::string& out) const { out += GetAsString(); }
  virtual int32_t GetAsInteger() const { AccessError("Integer"); }
  virtual int64_t GetAsLargeInt() const { return GetAsInteger(); }
  virtual double GetAsFloat() const { AccessError("Float"); }
  virtual int64_t GetAsCurrency() const;
  virtual bool GetAsBoolean() const { AccessError("Boolean"); }
  virtual TDateTime GetAsDateTime() const { AccessError("DateTime"); }
  virtual TBcd GetAsBCD() const { AccessError("BCD"); }
  // The value for AsVariant when the field is not null.
  virtual Variant GetValueVariant() const { AccessError("Variant"); }

  virtual void SetAsStringValue(std::string_view) { AccessError("String"); }
  virtual void SetAsIntegerValue(int32_t) { AccessError("Integer"); }
  virtual void SetAsLargeIntValue(int64_t v);
  virtual void SetAsFloatValue(double) { AccessError("Float"); }
  virtual void SetAsCurrencyValue(int64_t v) { SetAsFloatValue(static_cast<double>(v) / 10000.0); }
  virtual void SetAsBooleanValue(bool) { AccessError("Boolean"); }
  virtual void SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
  virtual void SetAsBCDValue(const TBcd&) { AccessError("BCD"); }
  // Stores a Variant that holds a value.
  virtual void SetVariantValue(const Variant& v) { SetAsStringValue(v.AsString()); }

 private:
  TDataSet* dataset_ = nullptr;
  std::string field_name_;
  int field_no_ = 0;
  TFieldType data_type_;
  TFieldKind field_kind_ = fkData;
  int size_ = 0;
  bool required_ = false;
  bool read_only_ = false;
  std::bitset<256> valid_chars_;
};

}  // namespace vcl
