// TSqlBuilder collects the column list and the value list of one INSERT
// field by field, and a condition of column and value pairs from the same
// fields. Every value becomes SQL text here: a quoted string literal, a
// decimal number with "." or the null literal; the caller only joins the
// lists into its statement.
//
//   TSqlBuilder builder;
//   builder.AddStr("Action", "A", true);      // "Action"  'A'
//   builder.AddInt("Seats", 0);               // "Seats"   null (integer zero is null)
//   builder.AddFloat("OriginalQuote", 12.5);  // "OriginalQuote" 12.5
//   ... "insert into t (" + builder.Columns() + ") values(" + builder.Values() + ")"
//
// A builder belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/StringList.h"

class TSqlBuilder {
 public:
  TSqlBuilder() = default;
  TSqlBuilder(const TSqlBuilder&) = delete;
  TSqlBuilder& operator=(const TSqlBuilder&) = delete;

  // Empties the two lists and the condition; the settings, the name map and
  // the nullable names stay.
  void Clear();

  // The quoted column names joined by ", ".
  const std::string& Columns() const { return fColumns; }
  // The value texts joined by ", ".
  const std::string& Values() const { return fValues; }
  // The condition items joined by the separator.
  const std::string& Condition() const { return fCondition; }

  // The null rules: an integer 0 (on at creation), a floating 0.0 (on at
  // creation) or an empty text (off at creation) becomes the null literal.
  void SetIntZeroIsNull(bool value) { fIntZeroIsNull = value; }
  void SetFloatZeroIsNull(bool value) { fFloatZeroIsNull = value; }
  void SetEmptyStrIsNull(bool value) { fEmptyStrIsNull = value; }
  // The condition's separator (" and " at creation) and its item format
  // ("%s=%s" at creation: the quoted column, then the value text).
  void SetSeparator(std::string value) { fSeparator = std::move(value); }
  void SetCondFormat(std::string value) { fCondFormat = std::move(value); }

  // Lines "field=column": the column a field name is written to (the name
  // matched without regard to case). Fields not listed keep their name.
  vcl::TStringList& NameMap() { return fNameMap; }
  // Field names whose zero or empty value is always the null literal.
  vcl::TStringList& NullableNames() { return fNullableNames; }

  // Adds a text. With `quote` it becomes a string literal (vcl::QuotedStr);
  // without, it is taken as ready SQL text: only for the program's own
  // constants such as GETDATE(), never for a value from outside.
  bool AddStr(std::string_view name, std::string_view value, bool quote);
  bool AddInt(std::string_view name, int32_t value);
  // Up to 15 significant digits, "." as separator, an exponent for very
  // large or small values ("1E20"); -0.0 counts as zero. Raises
  // EConvertError for a value that is not finite, which SQL cannot hold.
  bool AddFloat(std::string_view name, double value);
  // Adds a value text unchanged; the three above end here. The column is
  // written in double quotes, inner double quotes doubled. The condition
  // item of a null value is "col" IS NULL, as "=" never matches null.
  bool AddPair(std::string_view name, std::string_view valueText);

  bool IsNullable(std::string_view name) const { return fNullableNames.IndexOf(name) >= 0; }

  static constexpr char kNullLiteral[] = "null";

 private:
  std::string fValues;
  std::string fColumns;
  std::string fCondition;
  bool fFloatZeroIsNull = true;
  bool fIntZeroIsNull = true;
  bool fEmptyStrIsNull = false;
  std::string fSeparator = " and ";
  std::string fCondFormat = "%s=%s";
  vcl::TStringList fNameMap;
  vcl::TStringList fNullableNames;
};
