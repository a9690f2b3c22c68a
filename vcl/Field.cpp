/*
 * Holds the shared part of reading and writing a field's value, while the typed conversions are
 * left to virtual methods that the field kinds override. GetData and SetData pass the native form
 * to the owning dataset, and both raise an error while the field has none. Writing also depends on
 * the dataset's state.
 */
#include "vcl/Field.h"

#include "vcl/DataSet.h"
#include "vcl/DatabaseError.h"

namespace vcl {
namespace {

bool WritesRecords(TDataSetState state) {
  switch (state) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter:
    case dsNewValue: case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

}  // namespace

int TField::Index() const {
  if (dataset_ == nullptr) return -1;
  for (int i = 0; i < dataset_->FieldCount(); ++i)
    if (&dataset_->Fields(i) == this) return i;
  return -1;
}

void TField::AccessError(const char* type_name) const {
  FieldError("Cannot access field '" + field_name_ + "' as type " + type_name);
}

void TField::FieldError(const std::string& message) const { DatabaseError(message); }

int64_t TField::GetAsCurrency() const {
  // GetValueVariant is meant for a field that has a value, so null is replaced by 0 here.
  Variant v = GetIsNull() ? Variant(0) : GetValueVariant();
  return v.AsCurrency();
}

void TField::SetAsLargeIntValue(int64_t v) {
  // Checked before the cast, which would otherwise change the value: 3000000000 would become
  // -1294967296.
  if (v < INT32_MIN || v > INT32_MAX)
    FieldError(std::to_string(v) + " is not a valid value for field '" + field_name_ +
               "'. The allowed range is " + std::to_string(INT32_MIN) + " to " +
               std::to_string(INT32_MAX));
  SetAsIntegerValue(static_cast<int32_t>(v));
}

Variant TField::AsVariant() const { return GetIsNull() ? Variant::Null() : GetValueVariant(); }

void TField::SetAsVariant(const Variant& v) {
  if (v.IsClear()) {
    Clear();
    return;
  }
  SetVariantValue(v);
}

TDataSet& TField::OwnDataSet() const {
  if (dataset_ == nullptr) DatabaseError("Field '" + field_name_ + "' has no dataset");
  return *dataset_;
}

bool TField::GetData(void* buffer) const {
  return OwnDataSet().GetFieldData(const_cast<TField&>(*this), buffer);
}

void TField::CheckWritable() const {
  // OwnDataSet raises when there is no dataset, so dataset_ can be used directly below, and in
  // SetData after this check.
  if (!WritesRecords(OwnDataSet().State()))
    DatabaseError("Dataset not in edit or insert mode", dataset_->Name());
}

void TField::SetData(const void* buffer) {
  CheckWritable();
  dataset_->SetFieldData(*this, buffer);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

}  // namespace vcl
