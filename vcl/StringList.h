// TStringList: an ordered list of texts with name=value access.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EStringListError "List index out of bounds (%d)" for a bad index.
  const std::string& operator[](int index) const;
  void Set(int index, std::string value);
  int Add(std::string s);
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Index of the first item equal to `s` (case-insensitive), or -1.
  int IndexOf(std::string_view s) const;

  // name=value access. Names compare case-insensitively; the name of an item
  // is the text before its first "=" (an item without "=" has no name).
  int IndexOfName(std::string_view name) const;
  std::string Name(int index) const;   // "" when the item has no "="
  std::string ValueFromIndex(int index) const;  // "" when the item has no "="
  std::string Value(std::string_view name) const;  // "" when missing
  // Sets the value of `name`; an empty value deletes the item; a missing
  // name is appended as "name=value".
  void SetValue(std::string_view name, std::string_view value);

  // Items joined by CR LF, each followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR; a final line end adds no empty item.
  void SetText(std::string_view text);

  // Items joined by ","; an item holding a blank, a control character, a
  // "," or a '"' is enclosed in '"' with inner '"' doubled.
  std::string CommaText() const;
  // Reads a CommaText: items separated by "," or blanks, quoted items
  // unquoted.
  void SetCommaText(std::string_view text);

  const std::vector<std::string>& Items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

}  // namespace vcl
