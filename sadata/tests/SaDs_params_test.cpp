// The ":name" placeholders of a statement text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sadata/SaException.h"
#include "sadata/SaParamText.h"
#include "sadata/SaParams.h"

namespace {

struct ScanCase {
  // `sql` is the text expected after the replacement; `names` lists the placeholders in order of
  // appearance, in upper case, repeats included.
  const char* text;
  const char* sql;
  std::vector<std::string> names;
};

TEST(SaScanParams, PlaceholdersQuotesAndPlainColons) {
  // A placeholder becomes "? " with its own blank, so ":a:b" gives "? ? ", while blanks around the
  // whole text are dropped. A colon stays as it is inside quotes (a doubled quote does not end
  // them), before a blank or "-", and at the end. In "x::int" the first colon is kept and the
  // second starts the name INT.
  const ScanCase cases[] = {
      {"select * from t where id = :id", "select * from t where id = ? ", {"ID"}},
      {":a:b", "? ? ", {"A", "B"}},
      {"  x = :Name_1, y  \r\n", "x = ? , y", {"NAME_1"}},
      {"select ':a' from t where c = :c", "select ':a' from t where c = ? ", {"C"}},
      {"'it''s :a' || :b", "'it''s :a' || ? ", {"B"}},
      {"a : b", "a : b", {}},
      {"a :-1", "a :-1", {}},
      {"ends with :", "ends with :", {}},
      {"x::int", "x:? ", {"INT"}},
      {"x:: y", "x:: y", {}},
      {":_internal and :Id and :id", "?  and ?  and ? ", {"_INTERNAL", "ID", "ID"}},
      {"", "", {}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.text);
    TSaParamText parsed = SaScanParams(c.text);
    EXPECT_EQ(parsed.Sql, c.sql);
    EXPECT_EQ(parsed.Names, c.names);
  }
}

std::vector<std::string> Names(TSaParamList& list) {
  std::vector<std::string> names;
  for (const TSaParam& p : list.Items()) names.push_back(p.Name);
  return names;
}

TEST(SaParamList, ReparsesKeepValuesAndMoveToTheirNewPlaces) {
  TSaParamList list;
  EXPECT_EQ(list.Parse("select :a, :_b, :c"), "select ? , ? , ? ");
  EXPECT_TRUE(list.Parsed());
  list.Items()[0].SetValue(vcl::Variant(1));
  list.Items()[2].SetValue(vcl::Variant("three"));
  EXPECT_TRUE(list.Items()[1].IsInternal);
  // The leading underscore makes _B internal, and user indexes skip it: UserParam(1) is C, the
  // third item, and index 2 is past the end.
  ASSERT_EQ(list.UserCount(), 2);
  EXPECT_EQ(list.UserParam(1)->Name, "C");
  EXPECT_EQ(list.UserParam(2), nullptr);

  list.Parse("select :C, :new, :A");
  // Values follow the name, whatever its case: "three" moves with C from place 2 to 0, and 1 with
  // A from 0 to 2. NEW starts empty.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"C", "NEW", "A"}));
  EXPECT_EQ(list.Items()[0].Value.AsString(), "three");
  EXPECT_EQ(list.Items()[2].Value.AsInteger(), 1);
  EXPECT_TRUE(list.Items()[1].Value.IsEmpty());

  list.Reset();
  EXPECT_FALSE(list.Parsed());
  EXPECT_EQ(list.Count(), 0);
}

// A statement run again is not read again; a list changed since is.
TEST(SaParamList, TheSameTextParsedAgain) {
  TSaParamList list;
  const std::string sql = list.Parse("update t set a = :a where id = :id");
  list.Items()[0].SetValue(vcl::Variant(7));
  EXPECT_EQ(list.Parse("update t set a = :a where id = :id"), sql);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "ID"}));
  EXPECT_EQ(list.Items()[0].Value.AsInteger(), 7);
  // The text stays the same but ID is gone, so a check of the text alone would leave the list one
  // name short.
  list.Items().pop_back();
  EXPECT_EQ(list.Parse("update t set a = :a where id = :id"), sql);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "ID"}));
  EXPECT_EQ(list.UserCount(), 2);
}

TEST(SaParamList, ANameTwiceIsRefused) {
  for (const char* text : {"where id = :Id or id = :ID", ":a:b:a"}) {
    SCOPED_TRACE(text);
    TSaParamList list;
    try {
      list.Parse(text);
      ADD_FAILURE() << "no exception";
    } catch (const SaException& e) {
      EXPECT_STREQ(e.what(), "Duplicate parameter name");
      EXPECT_EQ(e.ErrorKind(), kSaUsageError);
    }
    // A refused text must not count as parsed, or the same text given again could pass as already
    // read.
    EXPECT_FALSE(list.Parsed());
  }
}

}  // namespace
