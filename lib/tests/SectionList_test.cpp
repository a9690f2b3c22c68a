/*
 * Pins down the text form of a list of items from both sides: AppendSectionItems writes a line and
 * SplitSectionItems reads one. Two tables compare each direction with exact results, and a last
 * test feeds written lines to the reader. Reading accepts more than writing produces, such as
 * blanks between items or a quote left open, so it has a table of its own.
 */
#include "lib/SectionList.h"

#include <gtest/gtest.h>

namespace {

using Items = std::vector<std::string>;

// A lone empty item needs quotes, since an empty line already stands for no items; two empty items
// are told apart by their comma.
TEST(SectionListTest, WritingQuotesOnlyWhatReadingWouldSplit) {
  struct Case {
    Items items;
    std::string line;
  } cases[] = {
      {{"1", "Smith"}, "1,Smith"},
      {{"2", "O'Hara, Jr"}, "2,\"O'Hara, Jr\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"a\"b"}, "\"a\"\"b\""},
      {{"tab\there"}, "\"tab\there\""},
      {{""}, "\"\""},             // one empty item
      {{"a", ""}, "a,"},          // last value empty
      {{"", "a"}, ",a"},
      {{"", ""}, ","},
      {{}, ""},
      // Only what comes before the first NUL decides.
      {{std::string("a\0 b", 4)}, std::string("a\0 b", 4)},
  };
  for (const Case& c : cases) {
    std::string line;
    AppendSectionItems(line, c.items);
    EXPECT_EQ(line, c.line);
  }
}

// A comma adds an empty last item only as the very last character: "a," gives two items, "a, "
// one.
TEST(SectionListTest, ReadingRules) {
  struct Case {
    std::string line;
    Items items;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a,b", {"a", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {"a, ", {"a"}},           // the comma is not the last character
      {"  a , b", {"a", "b"}},
      {"a b", {"a", "b"}},      // an unquoted blank ends an item
      {"\"a\"\"b\",c", {"a\"b", "c"}},
      {"\"x, y\"", {"x, y"}},
      {"\"\"", {""}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"unterminated, to the end", {"unterminated, to the end"}},
      {"\"ends in a quote\"\"", {"ends in a quote\""}},
      {std::string("a\0,b", 4), {"a"}},  // a NUL ends the line
      {std::string("\0abc", 4), {}},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that a call which added to the list instead of replacing it would fail.
    Items items = {"left", "over", "from", "before", "the", "call"};
    SplitSectionItems(c.line, items);
    EXPECT_EQ(items, c.items) << c.line;
  }
}

// Lists holding a NUL are left out because reading stops there and would lose the rest.
TEST(SectionListTest, EveryListWithoutNulReadsBackAsWritten) {
  const Items lists[] = {{""}, {"", ""}, {" lead", "trail "}, {"\"", ","}, {"\x01", "\x7f\xff"}, {"a", "", ""}};
  for (const Items& items : lists) {
    std::string line;
    AppendSectionItems(line, items);
    Items back;
    SplitSectionItems(line, back);
    EXPECT_EQ(back, items) << line;
  }
}

}  // namespace
