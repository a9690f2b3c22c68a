// The parameter list of a dataset: one TSaParam per ":name" placeholder of
// its statement, in the order of the placeholders, kept across parses of
// the same names so that their values stay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sadata/SaParam.h"

class TSaParamList {
 public:
  // Reads the placeholders of `text` (SaScanParams) and returns the text to
  // prepare. Each name takes the position of its placeholder: a parameter
  // of that name left from an earlier parse moves there with its value; a
  // new name gets a new parameter (internal when it begins with "_").
  // Parameters no placeholder names any more go. A name that stands twice
  // raises SaException kind 1 "Duplicate parameter name"; the list is then
  // not parsed. The same text parsed again over the same parameters gives
  // what it gave before without being read again.
  std::string Parse(std::string_view text);
  // Forgets every parameter; not parsed afterwards.
  void Reset();
  bool Parsed() const { return fParsed; }

  std::vector<TSaParam>& Items() { return fItems; }
  int Count() const { return static_cast<int>(fItems.size()); }
  // The parameter at `index` among those whose name does not begin with
  // "_"; nullptr outside.
  TSaParam* UserParam(int index);
  int UserCount() const { return static_cast<int>(fUserIndexes.size()); }

 private:
  void AddParam(const std::string& name, size_t position);

  // Whether the list stands as the last parse of `text` left it.
  bool Unchanged(std::string_view text) const;

  std::vector<TSaParam> fItems;
  std::vector<size_t> fUserIndexes;
  bool fParsed = false;
  // The last parse: its text, the text to prepare and the names in order.
  std::string fLastText;
  std::string fLastSql;
  std::vector<std::string> fLastNames;
};
