// TStringParams: the named variables of a synchronisation process (and the
// form fields of a web task), an ordered list of name and value pairs.
//
// Names are matched without regard to letter case (ASCII) when set or read;
// setting an existing name replaces its value in place and keeps the name
// as first stored. Values are kept as they are given, any bytes; an empty
// value keeps its pair (Count includes it) and reads back as "".
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TStringParams {
 public:
  void Clear() { fParams.clear(); }
  void SetValue(std::string_view name, std::string_view value);
  // "" for an empty value and for a name that is not in the list.
  std::string GetValue(std::string_view name) const;
  int Count() const { return static_cast<int>(fParams.size()); }
  // Raises EStringListError "List index out of bounds (%d)" for an index
  // outside 0..Count-1.
  const std::string& Name(int index) const;
  // The index of `name` (any case); -1 when it is not there.
  int IndexOf(std::string_view name) const;
  // Sets the value of the pair at `index`, without looking its name up:
  // for values set again and again, once per record. Raises as Name does.
  void SetValueAt(int index, std::string_view value);

  // The template with every occurrence of a variable's name (matched
  // case-sensitively, in the template text only: inserted values are not
  // searched again) replaced by the value enclosed in `quote`, inner
  // `quote` characters doubled, or by the bare word null when the value is
  // empty. Where two names match at one place the earlier variable wins.
  // Variables with an empty name are never substituted. With `log_text`,
  // that receives the same text with each inserted value marked as outside
  // data, for the log (OutsideData, kivLogs.h).
  std::string Substitute(std::string_view templ, char quote, std::string* log_text = nullptr) const;

 private:
  struct TParam {
    std::string Name;
    std::string Value;
  };
  std::vector<TParam> fParams;
};

// Sets the variable "#" + name + "#" when `name` comes from outside data
// (a section's column names or its "name" column). Only names of letters,
// digits and "_" are accepted; any other is skipped with the log line
// "Variable name "%s" skipped: only letters, digits and _ are allowed" and
// the result is false.
bool SetDelimitedVar(TStringParams& vars, std::string_view name, std::string_view value);
