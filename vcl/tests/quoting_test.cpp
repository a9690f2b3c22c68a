/*
 * Checks that quoting encloses a text, doubles the quote characters inside it and leaves other
 * bytes alone.
 */
#include "vcl/Quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace vcl {
namespace {

TEST(QuotingTest, SqlLiteralsDoubleTheirQuoteAndKeepEverythingElse) {
  // The explicit length 10 keeps the NUL and what follows it in the string.
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"O'Brien", "'O''Brien'"},
      {"''", "''''''"},
      {"a\r\n\"b\"\\", "'a\r\n\"b\"\\'"},
      {std::string("nul\0inside", 10), "'" + std::string("nul\0inside", 10) + "'"},
  };
  for (const auto& [value, literal] : cases) EXPECT_EQ(QuotedStr(value), literal) << value;
  EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
}

}  // namespace
}  // namespace vcl
