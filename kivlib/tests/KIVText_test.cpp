/*
 * Checks that TSplitText cuts a text into its non-empty runs between delimiter characters, and
 * that the items follow when the text or the delimiters change. Results are read through Count()
 * and Items(), and indexes outside that range must raise.
 */
#include "kivlib/KIVText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcl/Exception.h"

namespace {

std::vector<std::string> Items(TSplitText& split) {
  std::vector<std::string> items;
  for (int i = 0; i < split.Count(); ++i) items.push_back(split.Items(i));
  return items;
}

TEST(SplitTextTest, EveryRunOutsideTheDelimitersIsOneItem) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {",,a,,b,", {"a", "b"}},
      {"", {}},
      {" ;, ", {}},
      {"ops@x.test, dev@x.test;boss@x.test", {"ops@x.test", "dev@x.test", "boss@x.test"}},
      {"one", {"one"}},
      {"\ta b\t", {"\ta", "b\t"}},  // TAB is no delimiter here
  };
  // One object takes all texts in turn, so items left over from an earlier text would show: the
  // empty text follows one with two items.
  TSplitText split;
  split.SetDelimiters(CharSet(" ,;"));
  for (const Case& c : cases) {
    split.SetText(c.text);
    EXPECT_EQ(Items(split), c.items) << '"' << c.text << '"';
  }
}

TEST(SplitTextTest, ItemsFollowChangesOfTextAndDelimiters) {
  TSplitText split("a,b c");
  EXPECT_EQ(Items(split), (std::vector<std::string>{"a,b", "c"}));  // the blank only at first
  split.SetDelimiters(CharSet(","));
  EXPECT_EQ(Items(split), (std::vector<std::string>{"a", "b c"}));
  split.SetText("x,y");
  EXPECT_EQ(Items(split), (std::vector<std::string>{"x", "y"}));
  try {
    // "x" and "y" are items 0 and 1, so 2 is the first index past the end.
    split.Items(2);
    FAIL() << "no error";
  } catch (const vcl::EStringListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
  }
  EXPECT_THROW(split.Items(-1), vcl::EStringListError);
}

}  // namespace
