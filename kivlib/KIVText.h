// Splitting a text at any character of a delimiter set, as address lists
// are split.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

#include "vcl/StringList.h"

// The delimiter set: one bit per byte value.
using TCharSet = std::bitset<256>;

// The set of the characters of `chars`.
TCharSet CharSet(std::string_view chars);

// Every maximal run of characters outside the delimiter set is one item, in
// order: no item is empty, and delimiters at the start, at the end or in a
// row produce nothing. The items are made again, on the first use, after
// the text or the delimiters changed. Not safe for concurrent use.
class TSplitText {
 public:
  // The delimiters are the blank only.
  explicit TSplitText(std::string text = "");

  void SetText(std::string text);
  void SetDelimiters(const TCharSet& delimiters);

  int Count();
  // Raises EStringListError "List index out of bounds (<index>)" outside
  // 0 .. Count() - 1.
  const std::string& Items(int index);

 private:
  void Split();

  bool fValid = false;
  std::string fText;
  TCharSet fDelimiters;
  vcl::TStringList fItems;
};
