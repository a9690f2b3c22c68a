/*
 * Carries integers between a field's typed accessors and the native buffer that GetData and
 * SetData exchange. Both classes parse text as 64 bits and pass it to SetAsLargeInt, while an
 * empty text clears the field. TIntegerField checks its bounds before narrowing a value to the
 * width its DataType() calls for. TLargeintField checks a range only when it is read as 32 bits.
 */
#include "vcl/IntegerFields.h"

#include "vcl/DatabaseError.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

// An empty text clears the field; other text must read as an integer.
void SetIntegerText(TField& field, std::string_view v) {
  if (v.empty()) return field.Clear();
  int64_t value = 0;
  // A text of blanks alone is not empty, so it fails to parse here and does not clear the field.
  if (!TryStrToInt64(v, value))
    DatabaseError("'" + std::string(v) + "' is not a valid integer value for field '" +
                  field.FieldName() + "'");
  field.SetAsLargeInt(value);
}

}  // namespace

void RaiseFieldRangeError(int64_t value, const std::string& field, int64_t min, int64_t max) {
  DatabaseError(IntToStr(value) + " is not a valid value for field '" + field +
                "'. The allowed range is " + IntToStr(min) + " to " + IntToStr(max));
}

int TIntegerField::DataSize() const { return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4; }

int32_t TIntegerField::GetAsInteger() const {
  switch (DataType()) {
    // Signedness matters: the bytes FF FF read as -1 here but as 65535 for ftWord.
    case ftSmallint: {
      int16_t v = 0;
      return GetData(&v) ? v : 0;
    }
    case ftWord: {
      uint16_t v = 0;
      return GetData(&v) ? v : 0;
    }
    default: {
      int32_t v = 0;
      return GetData(&v) ? v : 0;
    }
  }
}

// GetAsInteger gives 0 when GetData fails, so null needs its own test to read as "" and not "0".
std::string TIntegerField::GetAsString() const { return IsNull() ? "" : IntToStr(GetAsInteger()); }

void TIntegerField::SetAsStringValue(std::string_view v) { SetIntegerText(*this, v); }

void TIntegerField::SetAsIntegerValue(int32_t v) {
  // Must precede the casts below, which would silently turn 70000 into 4464.
  if (v < min_ || v > max_) RaiseFieldRangeError(v, FieldName(), min_, max_);
  if (DataType() == ftSmallint) {
    int16_t native = static_cast<int16_t>(v);
    SetData(&native);
  } else if (DataType() == ftWord) {
    uint16_t native = static_cast<uint16_t>(v);
    SetData(&native);
  } else {
    SetData(&v);
  }
}

void TIntegerField::SetAsFloatValue(double v) { SetAsLargeInt(Variant(v).AsInt64()); }

int64_t TLargeintField::GetAsLargeInt() const {
  int64_t v = 0;
  return GetData(&v) ? v : 0;
}

int32_t TLargeintField::GetAsInteger() const {
  int64_t v = GetAsLargeInt();
  // Raises for 3000000000, which the cast would turn into -1294967296.
  if (v < INT32_MIN || v > INT32_MAX) RaiseFieldRangeError(v, FieldName(), INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(v);
}

std::string TLargeintField::GetAsString() const { return IsNull() ? "" : IntToStr(GetAsLargeInt()); }

void TLargeintField::SetAsStringValue(std::string_view v) { SetIntegerText(*this, v); }

}  // namespace vcl
