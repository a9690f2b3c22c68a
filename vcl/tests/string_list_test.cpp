/*
 * Checks TStringList as an editable list, as a set of name=value lines, and in its two text forms:
 * lines, and comma text. Parsing and writing are tested apart with tables, then a round trip joins
 * them for comma text. Lookups ignore letter case, and a bad index raises EStringListError.
 */
#include "vcl/StringList.h"

#include <gtest/gtest.h>

#include <vector>

#include "vcl/Exception.h"

namespace vcl {
namespace {

using Items = std::vector<std::string>;

// Adds the items one by one, so the lists under test do not depend on the parsers that other tests
// check.
TStringList ListOf(const Items& items) {
  TStringList list;
  for (const std::string& item : items) list.Add(item);
  return list;
}

TEST(StringListTest, EditingAndBounds) {
  TStringList list = ListOf({"a", "c"});
  list.Insert(1, "b");
  // An index equal to the count appends. With three items again further down, Insert(4) is the
  // first index refused.
  list.Insert(3, "d");
  EXPECT_EQ(list.Items(), (Items{"a", "b", "c", "d"}));
  list.Delete(0);
  list.Set(0, "B");
  EXPECT_EQ(list.Items(), (Items{"B", "c", "d"}));
  // The stored item is "B": IndexOf ignores case.
  EXPECT_EQ(list.IndexOf("b"), 0);
  EXPECT_EQ(list.IndexOf("x"), -1);

  EXPECT_THROW(list[3], EStringListError);
  EXPECT_THROW(list[-1], EStringListError);
  EXPECT_THROW(list.Set(3, "x"), EStringListError);
  EXPECT_THROW(list.Delete(3), EStringListError);
  EXPECT_THROW(list.Insert(4, "x"), EStringListError);
  try {
    list[7];
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (7)");
  }
}

TEST(StringListTest, ValuesByNameIgnoreCase) {
  TStringList list;
  // Mixes the three line ends on purpose. A line splits at its first "=", so the value of x is
  // "y=z".
  list.SetText("Host=a\r\nPORT=10\nempty=\nnoequals\rx=y=z");
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Value("host"), "a");
  EXPECT_EQ(list.Value("Port"), "10");
  EXPECT_EQ(list.Value("X"), "y=z");
  EXPECT_EQ(list.Value("empty"), "");
  EXPECT_EQ(list.Value("missing"), "");
  // Value gives "" for an empty value and for a missing name; the index tells them apart, 2 here
  // against -1.
  EXPECT_EQ(list.IndexOfName("EMPTY"), 2);
  EXPECT_EQ(list.IndexOfName("noequals"), -1);
  EXPECT_EQ(list.Name(1), "PORT");
  EXPECT_EQ(list.Name(3), "");
  EXPECT_EQ(list.ValueFromIndex(3), "");

  list.SetValue("port", "11");  // replaced in place
  list.SetValue("new", "v");    // appended
  list.SetValue("HOST", "");    // removed
  list.SetValue("absent", "");  // nothing to remove
  // Replacing rewrites the whole line with the name as passed, so "PORT=10" has become "port=11".
  EXPECT_EQ(list.Items(), (Items{"port=11", "empty=", "noequals", "x=y=z", "new=v"}));
}

struct TextCase {
  const char* text;
  Items items;
};

TEST(StringListTest, SetTextSplitsAtAnyLineEnd) {
  // A line end closes a line and does not open another, so "a\r\n" is one item. "\n\r" is two line
  // ends, not a pair, and leaves an empty line between.
  const TextCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const TextCase& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(list.Items(), c.items) << "text \"" << c.text << "\"";
  }
  EXPECT_EQ(ListOf({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
  EXPECT_EQ(ListOf({}).Text(), "");
}

TEST(StringListTest, CommaTextQuotesWhatNeedsIt) {
  // A single empty item is written as a pair of quotes, since an empty text already stands for an
  // empty list.
  const TextCase cases[] = {
      {"", {}},
      {"\"\"", {""}},
      {"a,b", {"a", "b"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"\"a b\"", {"a b"}},
      {"\"x,y\"", {"x,y"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"tab\t\"", {"tab\t"}},
      {"caf\xc3\xa9", {"caf\xc3\xa9"}},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ListOf(c.items).CommaText(), c.text);
}

TEST(StringListTest, SetCommaTextSplitsAtCommasAndBlanks) {
  // A final comma adds an empty item, but not when a blank follows it. A closing quote ends its
  // item even without a comma, and a quote left open runs to the end of the text.
  const TextCase cases[] = {
      {"a,b", {"a", "b"}},
      {"a b", {"a", "b"}},
      {" a , b ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"x\"\"y\"", {"x\"y"}},
      {"\"\"", {""}},
      {"", {}},
      {"  ", {}},
      {"\"open", {"open"}},
      {"\"a\"b", {"a", "b"}},
  };
  for (const TextCase& c : cases) {
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(list.Items(), c.items) << "comma text '" << c.text << "'";
  }
}

TEST(StringListTest, CommaTextRoundTrips) {
  // The item with a line break survives here, while Text and SetText would split it in two.
  const Items cases[] = {
      {},
      {""},
      {"", ""},
      {"a", "", "b", ""},
      {" lead", "trail ", "in side"},
      {"q\"uote", "\"", "\"\"", "com,ma"},
      {"line\r\nbreak", "x=y"},
  };
  for (const Items& items : cases) {
    TStringList back;
    back.SetCommaText(ListOf(items).CommaText());
    EXPECT_EQ(back.Items(), items) << "comma text '" << ListOf(items).CommaText() << "'";
  }
}

}  // namespace
}  // namespace vcl
