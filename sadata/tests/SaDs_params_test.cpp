// The ":name" placeholders of a statement text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sadata/SaParamText.h"

namespace {

struct ScanCase {
  const char* text;
  const char* sql;
  std::vector<std::string> names;
};

TEST(SaScanParams, PlaceholdersQuotesAndPlainColons) {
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

}  // namespace
