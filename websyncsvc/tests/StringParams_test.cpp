/*
 * Checks how TStringParams keeps its name and value pairs and puts them into SQL text, and how
 * SetDelimitedVar filters names that come from outside. Most tests build their list through Make
 * and then read it back by name, by index or through Substitute. The rule that runs through them
 * is that looking a name up ignores case, while substitution matches it exactly.
 */
#include "websyncsvc/StringParams.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kivlib/tests/support/LogCapture.h"
#include "net/Base64.h"
#include "vcl/Exception.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One row of the substitution table; what is printed when the row fails, to tell which rule broke.
struct SubstituteCase {
  const char* what;
  Pairs vars;
  std::string templ;
  char quote;
  std::string expected;
};

// Adds the pairs in the order given, which matters because an earlier variable wins in Substitute.
// A repeated name replaces the earlier value instead of adding a pair.
TStringParams Make(const Pairs& pairs) {
  TStringParams params;
  for (const auto& [name, value] : pairs) params.SetValue(name, value);
  return params;
}

TEST(StringParamsTest, SubstituteRules) {
  // Each value gets its own quotes, even where two names touch: with #a# as 1, "#a##a#" gives
  // '1''1'. In the multi-line row the value ends in a quote, which is doubled and then followed by
  // the closing one, hence three at the end.
  const std::vector<SubstituteCase> cases = {
      {"quote doubled inside", {{"#name#", "O'Brien"}}, "x = #name#;", '\'', "x = 'O''Brien';"},
      {"other quote character", {{"#v#", "a\"b'c"}}, "#v#", '"', "\"a\"\"b'c\""},
      {"empty value is null", {{"#name#", ""}}, "x = #name#", '\'', "x = null"},
      {"every occurrence", {{"#a#", "1"}}, "#a#,#a##a#", '\'', "'1','1''1'"},
      {"names matched case-sensitively", {{"#id#", "7"}}, "#ID# #id#", '\'', "#ID# '7'"},
      {"#a# and #ab# each own", {{"#a#", "A"}, {"#ab#", "AB"}}, "#ab# #a#", '\'', "'AB' 'A'"},
      {"inserted text not scanned again", {{"#a#", "#b#"}, {"#b#", "B"}}, "#a# #b#", '\'',
       "'#b#' 'B'"},
      {"earlier variable wins", {{"user", "U"}, {"user_id", "I"}}, "user_id", '\'', "'U'_id"},
      {"earlier variable wins, other order", {{"user_id", "I"}, {"user", "U"}}, "user_id", '\'', "'I'"},
      {"absent name left as written", {{"#a#", "1"}}, "#b# #a", '\'', "#b# #a"},
      {"no variables", {}, "select 1", '\'', "select 1"},
      {"multi-line value kept whole", {{"#t#", std::string(100, 'x') + "\r\n'"}}, "#t#", '\'',
       "'" + std::string(100, 'x') + "\r\n'''"},
      {"empty template", {{"#a#", "1"}}, "", '\'', ""},
      {"names of other first characters", {{"#a#", "1"}, {"$b", "2"}}, "x$b#a#$#a", '\'', "x'2''1'$#a"},
      {"name at the very end", {{"#a#", "1"}}, "set x = #a#", '\'', "set x = '1'"},
  };
  for (const SubstituteCase& c : cases) {
    EXPECT_EQ(Make(c.vars).Substitute(c.templ, c.quote), c.expected) << c.what;
  }
}

// "#ID#" finds the existing "#id#", so the count stays 2 and the first spelling is kept with the
// value 3.
TEST(StringParamsTest, LaterSetReplacesInPlaceKeepingFirstName) {
  TStringParams params = Make({{"#id#", "1"}, {"#x#", "2"}, {"#ID#", "3"}});
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Name(0), "#id#");
  EXPECT_EQ(params.GetValue("#Id#"), "3");
  // Only the spelling that was kept is replaced; "#ID#" stays as text.
  EXPECT_EQ(params.Substitute("#ID#=#id#", '\''), "#ID#='3'");
  EXPECT_EQ(params.IndexOf("#Id#"), 0);
  EXPECT_EQ(params.IndexOf("#absent#"), -1);
  params.SetValueAt(params.IndexOf("#x#"), "4");
  EXPECT_EQ(params.GetValue("#X#"), "4");
  // With two pairs the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(params.SetValueAt(2, "v"), vcl::EStringListError);
  EXPECT_THROW(params.SetValueAt(-1, "v"), vcl::EStringListError);
}

// GetValue gives an empty string both for an empty value and for an absent name; Count and IndexOf
// can tell them apart.
TEST(StringParamsTest, EmptyValueStaysAPairAndReadsEmpty) {
  TStringParams params = Make({{"#e#", ""}});
  EXPECT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Name(0), "#e#");
  EXPECT_EQ(params.GetValue("#e#"), "");
  EXPECT_EQ(params.GetValue("#absent#"), "");
  params.SetValue("#e#", "v");
  EXPECT_EQ(params.GetValue("#e#"), "v");
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
  EXPECT_THROW(params.Name(0), vcl::Exception);
}

// The value holds every byte from 0 to 255, then an equals sign and a line break, so it would be
// damaged by storage that ended at a zero byte or split pairs on those characters.
TEST(StringParamsTest, ValuesSurviveAnyBytes) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  binary += "a=b\r\nc";
  TStringParams params;
  params.SetValue("v", binary);
  params.SetValue("w", "=");
  EXPECT_EQ(params.GetValue("v"), binary);
  EXPECT_EQ(params.GetValue("w"), "=");
  EXPECT_EQ(params.Count(), 2);
}

TEST(StringParamsTest, DelimitedVarsFromOutsideDataAreChecked) {
  testing_gw::LogCapture log;
  TStringParams vars;
  EXPECT_TRUE(SetDelimitedVar(vars, "Job_id9", "5"));
  // The name is passed bare and stored with a # on each side.
  EXPECT_EQ(vars.GetValue("#Job_id9#"), "5");
  for (const char* bad : {"", "a#b", "a b", "x=y", "a'", "\xC3\xA9t\xC3\xA9"}) {
    // Cleared for each name, so the message found below belongs to this one.
    log.Clear();
    EXPECT_FALSE(SetDelimitedVar(vars, bad, "1")) << bad;
    EXPECT_TRUE(log.Has(std::string("Variable name \"") + bad +
                        "\" skipped: only letters, digits and _ are allowed"))
        << log.text();
  }
  // Only Job_id9 remains: a refused name adds no pair.
  EXPECT_EQ(vars.Count(), 1);
}

}  // namespace
