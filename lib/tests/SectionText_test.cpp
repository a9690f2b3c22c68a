/*
 * Checks the section text made from rows by reading it back and by comparing it with exact
 * strings. Encoded text goes through TCsvData, while plain text goes line by line through
 * SplitSectionItems. A row whose size differs from the number of columns must throw.
 */
#include "lib/SectionText.h"

#include <gtest/gtest.h>

#include "lib/CsvData.h"
#include "lib/SectionList.h"
#include "vcl/StringList.h"

namespace {

// `text` split into lines as the synchronisation reads an answer.
vcl::TStringList Lines(const std::string& text) {
  vcl::TStringList lines;
  lines.SetText(text);
  return lines;
}

TEST(SectionText, ReadsBackAsWritten) {
  const std::vector<TSectionRow> rows = {{"1", "O'Hara, Jr"}, {"2", "say \"hi\""}, {"3", ""}};
  const std::string encoded = SectionText("people", {"id", "name"}, rows, true);
  vcl::TStringList lines = Lines(encoded);
  TCsvData reader(lines, "people");
  ASSERT_EQ(reader.RecordCount(), 3) << encoded;
  for (const TSectionRow& row : rows) {
    // Asked for as "ID" though the header says "id": the look-up must ignore case.
    EXPECT_EQ(reader.FieldByName("ID"), row[0]);
    EXPECT_EQ(reader.FieldByName("name"), row[1]);
    reader.Next();
  }
  EXPECT_TRUE(reader.Eof());
  // Plain values are read by the list rules alone (the reader above would
  // decode them).
  lines = Lines(SectionText("people", {"id", "name"}, rows, false));
  // Six lines are the section mark, the column names, three rows and the closing empty line, so
  // row i stands at index i + 2.
  ASSERT_EQ(lines.Count(), 6);
  std::vector<std::string> items;
  for (int i = 0; i < 3; ++i) {
    SplitSectionItems(lines[i + 2], items);
    EXPECT_EQ(items, rows[i]);
  }
  EXPECT_EQ(SectionText("people", {"id", "name"}, {{"2", "O'Hara, Jr"}}, false),
            "#Section - people\r\nid,name\r\n2,\"O'Hara, Jr\"\r\n\r\n");
  // With encoding on, "ok" becomes b2s=, but an empty value is still written as two quotes.
  EXPECT_EQ(SectionText("r", {"result"}, {{"ok"}, {""}}, true),
            "#Section - r\r\nresult\r\nb2s=\r\n\"\"\r\n\r\n");
}

TEST(SectionText, ARowOfAnotherSizeIsRefused) {
  EXPECT_THROW(SectionText("s", {"a", "b"}, {{"1"}}, false), vcl::Exception);
}

}  // namespace
