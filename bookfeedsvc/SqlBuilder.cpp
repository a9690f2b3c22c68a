#include "bookfeedsvc/SqlBuilder.h"

#include <cmath>

#include "vcl/Exception.h"
#include "vcl/FloatText.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

// `text` enclosed in `quote`, every `quote` inside it doubled.
std::string Enclosed(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (char c : text) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

}  // namespace

std::string QuotedSqlLiteral(std::string_view value) { return Enclosed(value, '\''); }

void TSqlBuilder::Clear() {
  fValues.clear();
  fColumns.clear();
  fCondition.clear();
}

bool TSqlBuilder::AddStr(std::string_view name, std::string_view value, bool quote) {
  if (value.empty() && (fEmptyStrIsNull || IsNullable(name))) return AddPair(name, kNullLiteral);
  return quote ? AddPair(name, QuotedSqlLiteral(value)) : AddPair(name, value);
}

bool TSqlBuilder::AddInt(std::string_view name, int32_t value) {
  if (value == 0 && (fIntZeroIsNull || IsNullable(name))) return AddPair(name, kNullLiteral);
  return AddPair(name, vcl::IntToStr(value));
}

bool TSqlBuilder::AddFloat(std::string_view name, double value) {
  if (!std::isfinite(value))
    throw vcl::EConvertError(vcl::Format("%s is not a finite number", {std::string(name)}));
  if (value == 0.0 && (fFloatZeroIsNull || IsNullable(name))) return AddPair(name, kNullLiteral);
  return AddPair(name, vcl::floattext::General(value, 15, '.', 0));
}

bool TSqlBuilder::AddPair(std::string_view name, std::string_view valueText) {
  std::string column = fNameMap.Value(name);
  if (column.empty()) column = name;
  const std::string quoted = Enclosed(column, '"');
  if (!fColumns.empty()) fColumns += ", ";
  fColumns += quoted;
  if (!fValues.empty()) fValues += ", ";
  fValues += valueText;
  if (!fCondition.empty()) fCondition += fSeparator;
  if (valueText == kNullLiteral)
    fCondition += quoted + " IS NULL";
  else
    fCondition += vcl::Format(fCondFormat, {quoted, valueText});
  return true;
}
