/*
 * Cuts a text into items at delimiter characters, and only when an item or the count is asked for.
 * The setters just mark the items stale.
 */
#include "kivlib/KIVText.h"

TCharSet CharSet(std::string_view chars) {
  TCharSet set;
  // Without the cast, a byte above 127 could become a negative char and a bit index out of range.
  for (char c : chars) set.set(static_cast<unsigned char>(c));
  return set;
}

TSplitText::TSplitText(std::string text) : fText(std::move(text)), fDelimiters(CharSet(" ")) {}

void TSplitText::SetText(std::string text) {
  if (text == fText) return;
  fText = std::move(text);
  fValid = false;
}

void TSplitText::SetDelimiters(const TCharSet& delimiters) {
  fDelimiters = delimiters;
  fValid = false;
}

int TSplitText::Count() {
  if (!fValid) Split();
  return fItems.Count();
}

const std::string& TSplitText::Items(int index) {
  if (!fValid) Split();
  return fItems[index];
}

void TSplitText::Split() {
  fItems.Clear();
  const auto delimiter = [this](char c) { return fDelimiters.test(static_cast<unsigned char>(c)); };
  size_t pos = 0;
  while (pos < fText.size()) {
    while (pos < fText.size() && delimiter(fText[pos])) ++pos;
    const size_t start = pos;
    while (pos < fText.size() && !delimiter(fText[pos])) ++pos;
    // With blank delimiters, "  a b " gives "a" and "b"; the trailing blank leaves start equal to
    // pos and adds nothing.
    if (pos > start) fItems.Add(fText.substr(start, pos - start));
  }
  fValid = true;
}
