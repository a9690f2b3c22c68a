/*
 * Turns typed fields into three texts that grow together: column names, values and a matching
 * condition. AddStr, AddInt and AddFloat settle the null rules and the literal's form, then pass
 * the text to AddPair, which extends all three. Clear has to come between two rows, or their
 * fields run together.
 */
#include "bookfeedsvc/SqlBuilder.h"

#include <cmath>

#include "vcl/Exception.h"
#include "vcl/FloatText.h"
#include "vcl/Format.h"
#include "vcl/Quoting.h"
#include "vcl/StrConv.h"

void TSqlBuilder::Clear() {
  fValues.clear();
  fColumns.clear();
  fCondition.clear();
}

bool TSqlBuilder::AddStr(std::string_view name, std::string_view value, bool quote) {
  if (value.empty() && (fEmptyStrIsNull || IsNullable(name))) return AddPair(name, kNullLiteral);
  return quote ? AddPair(name, vcl::QuotedStr(value)) : AddPair(name, value);
}

bool TSqlBuilder::AddInt(std::string_view name, int32_t value) {
  if (value == 0 && (fIntZeroIsNull || IsNullable(name))) return AddPair(name, kNullLiteral);
  return AddPair(name, vcl::IntToStr(value));
}

bool TSqlBuilder::AddFloat(std::string_view name, double value) {
  if (!std::isfinite(value))
    throw vcl::EConvertError(vcl::Format("%s is not a finite number", {std::string(name)}));
  if (value == 0.0 && (fFloatZeroIsNull || IsNullable(name))) return AddPair(name, kNullLiteral);
  // The "." is passed explicitly: with a decimal comma, 12.5 would become 12,5 and read as two
  // values in the list.
  return AddPair(name, vcl::floattext::General(value, 15, '.', 0));
}

bool TSqlBuilder::AddPair(std::string_view name, std::string_view valueText) {
  std::string column = fNameMap.Value(name);
  if (column.empty()) column = name;
  const std::string quoted = vcl::AnsiQuotedStr(column, '"');
  if (!fColumns.empty()) fColumns += ", ";
  fColumns += quoted;
  if (!fValues.empty()) fValues += ", ";
  fValues += valueText;
  if (!fCondition.empty()) fCondition += fSeparator;
  // A null "Seats" gives "Seats" IS NULL whatever fCondFormat holds; the quoted text 'null' does
  // not match here and is compared as a value.
  if (valueText == kNullLiteral)
    fCondition += quoted + " IS NULL";
  else
    fCondition += vcl::Format(fCondFormat, {quoted, valueText});
  return true;
}
