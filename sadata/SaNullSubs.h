// TSaNullSubs: the substitutes for null values of columns, read from a list
// such as "a 0, c ''" (column name, a blank, the substitute).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TSaNullSubs {
 public:
  // Replaces the list by the pairs of `text`: pieces separated by commas
  // outside parentheses, each a name and a substitute split at its first
  // blank. A piece without a blank, or with an empty name or substitute, is
  // skipped.
  void Parse(std::string_view text);
  void Clear() { fPairs.clear(); }
  // The substitute of the column (names compare without regard to case), or
  // "" when it has none.
  std::string Lookup(std::string_view name) const;
  int Count() const { return static_cast<int>(fPairs.size()); }

 private:
  std::vector<std::pair<std::string, std::string>> fPairs;  // name, substitute
};
