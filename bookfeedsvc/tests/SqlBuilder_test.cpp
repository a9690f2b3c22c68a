// The lists of the SQL builder: value texts by type and null rule, column
// names mapped and quoted, the condition.
#include "bookfeedsvc/SqlBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "vcl/Exception.h"

namespace {

// The tests add name and value pairs to a TSqlBuilder and read them back as three texts built from
// the same pairs: Columns, Values and Condition. A value becomes its SQL text when it is added, so
// the null rules and nullable names have to be set before the Add calls they should affect. By
// default a zero number turns into null while an empty string stays a quoted empty text. The last
// test shows that a refused value leaves no half-added pair behind.
TEST(SqlBuilderTest, ValuesFollowTheirTypeAndTheNullRules) {
  struct Case {
    const char* what;
    std::function<void(TSqlBuilder&)> add;
    const char* value;
  } cases[] = {
      {"a quote doubled", [](TSqlBuilder& b) { b.AddStr("c", "O'Neil", true); }, "'O''Neil'"},
      {"an empty text", [](TSqlBuilder& b) { b.AddStr("c", "", true); }, "''"},
      {"an empty raw text", [](TSqlBuilder& b) { b.AddStr("c", "", false); }, ""},
      {"a code constant", [](TSqlBuilder& b) { b.AddStr("c", "GETDATE()", false); }, "GETDATE()"},
      {"an empty text with its rule", [](TSqlBuilder& b) { b.SetEmptyStrIsNull(true); b.AddStr("c", "", true); }, "null"},
      {"integer 0", [](TSqlBuilder& b) { b.AddInt("c", 0); }, "null"},
      {"integer 0 without its rule", [](TSqlBuilder& b) { b.SetIntZeroIsNull(false); b.AddInt("c", 0); }, "0"},
      {"a negative integer", [](TSqlBuilder& b) { b.AddInt("c", -2147483647 - 1); }, "-2147483648"},
      {"float -0.0", [](TSqlBuilder& b) { b.AddFloat("c", -0.0); }, "null"},
      {"float 0 without its rule", [](TSqlBuilder& b) { b.SetFloatZeroIsNull(false); b.AddFloat("c", 0.0); }, "0"},
      {"float 12.5", [](TSqlBuilder& b) { b.AddFloat("c", 12.5); }, "12.5"},
      {"float 3.0", [](TSqlBuilder& b) { b.AddFloat("c", 3.0); }, "3"},
      {"float 1e20", [](TSqlBuilder& b) { b.AddFloat("c", 1e20); }, "1E20"},
      {"float 1/3", [](TSqlBuilder& b) { b.AddFloat("c", 1.0 / 3); }, "0.333333333333333"},
      {"a nullable name with every rule off",
       [](TSqlBuilder& b) {
         // With this rule off, the null can only come from the list of nullable names.
         b.SetIntZeroIsNull(false);
         // Written in capitals on purpose: the name is found although the column is added as
         // "PickupID".
         b.NullableNames().Add("PICKUPID");
         b.AddInt("PickupID", 0);
       },
       "null"},
      {"a nullable name with a value",
       [](TSqlBuilder& b) {
         // Being on the list does not make a column null by itself; 7 is kept, and only a zero
         // gives way.
         b.NullableNames().Add("PickupID");
         b.AddInt("PickupID", 7);
       },
       "7"},
  };
  for (const Case& c : cases) {
    // A new builder for each case, so that rules and pairs set by one do not reach the next.
    TSqlBuilder builder;
    c.add(builder);
    EXPECT_EQ(builder.Values(), c.value) << c.what;
  }
}

TEST(SqlBuilderTest, ListsAndConditionJoinEveryPair) {
  TSqlBuilder builder;
  builder.NameMap().Add("PickupID=kesto_address_id_from");
  builder.AddStr("Action", "A", true);
  // The zero becomes null, which the condition has to write as IS NULL.
  builder.AddInt("Seats", 0);
  builder.AddFloat("OriginalQuote", 12.5);
  // Found in the map despite the different case, so the mapped column name is used in both the
  // columns and the condition.
  builder.AddInt("pickupid", 4);
  builder.AddStr("odd\"name", "x", true);
  EXPECT_EQ(builder.Columns(), R"("Action", "Seats", "OriginalQuote", "kesto_address_id_from", "odd""name")");
  EXPECT_EQ(builder.Values(), "'A', null, 12.5, 4, 'x'");
  // "=" never matches null.
  EXPECT_EQ(builder.Condition(),
            R"("Action"='A' and "Seats" IS NULL and "OriginalQuote"=12.5 and "kesto_address_id_from"=4 and "odd""name"='x')");

  builder.Clear();
  builder.SetSeparator(", ");
  // A format without places for name and value comes out unchanged once per pair, which shows the
  // separator and the number of pairs alone.
  builder.SetCondFormat("match");
  builder.AddInt("a", 1);
  builder.AddInt("b", 2);
  EXPECT_EQ(builder.Columns(), R"("a", "b")");
  EXPECT_EQ(builder.Condition(), "match, match");
  EXPECT_EQ(builder.NameMap().Count(), 1) << "the map stays";
}

TEST(SqlBuilderTest, ANumberSqlCannotHoldIsRefused) {
  TSqlBuilder builder;
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(builder.AddFloat("c", value), vcl::EConvertError);
  // The exception comes before the name is stored; otherwise columns and values would no longer
  // match in number.
  EXPECT_EQ(builder.Columns(), "");
}

}  // namespace
