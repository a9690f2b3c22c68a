/*
 * Converts a boolean field between its 16-bit native form and text. A null reads as false; only
 * the text form tells it apart, as "".
 */
#include "vcl/BooleanField.h"

#include "vcl/DatabaseError.h"
#include "vcl/StrConv.h"

namespace vcl {

bool TBooleanField::GetAsBoolean() const {
  int16_t v = 0;
  return GetData(&v) && v != 0;
}

std::string TBooleanField::GetAsString() const {
  if (IsNull()) return "";
  return GetAsBoolean() ? "True" : "False";
}

void TBooleanField::SetAsStringValue(std::string_view v) {
  if (v.empty()) return Clear();
  // The word is cut to v's length, so "f" matches "F", while "falsey" meets all of "False" and
  // fails.
  if (SameText(v, std::string_view("False").substr(0, v.size()))) return SetAsBooleanValue(false);
  if (SameText(v, std::string_view("True").substr(0, v.size()))) return SetAsBooleanValue(true);
  DatabaseError("'" + std::string(v) + "' is not a valid boolean value for field '" +
                FieldName() + "'");
}

void TBooleanField::SetAsBooleanValue(bool v) {
  int16_t native = v ? -1 : 0;
  SetData(&native);
}

}  // namespace vcl
