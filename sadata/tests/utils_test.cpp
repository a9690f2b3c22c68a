// The shared helpers: code-page translation, order and key lists, null
// substitutes, list splitting, row conditions and value texts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sadata/SaColumn.h"
#include "sadata/SaException.h"
#include "sadata/SaLocate.h"
#include "sadata/SaLongValue.h"
#include "sadata/SaNextToken.h"
#include "sadata/SaNullSubs.h"
#include "sadata/SaOrder.h"
#include "sadata/SaTranslate.h"
#include "sadata/SaVariantText.h"
#include "vcl/FieldTypes.h"

namespace {

// Tests the helpers of the data layer one by one, without any connection. The parsing tests feed
// short lists to the order, substitute and token readers and check names, flags and positions. The
// locate tests build raw row buffers by hand, so they depend on the cell layout: a flag byte
// followed by the value. The last test covers the conversion of values to text and the grouping of
// field types.
TEST(SaTranslate, Cp866AndBack) {
  uint8_t bytes[] = {0x9B, 0x41, 0xF0, 0xBE};
  SaTranslate(bytes, 4, true, stNone);
  EXPECT_EQ(bytes[0], 0x9B) << "stNone changes nothing";
  SaTranslate(bytes, 4, true, stCp866);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xDB, 0x41, 0xA8, 0xFE}));

  std::vector<uint8_t> letters;
  // The range gives 64 bytes, and the two added singly make 66.
  for (int b = 0xC0; b <= 0xFF; ++b) letters.push_back(static_cast<uint8_t>(b));
  letters.push_back(0xA8);
  letters.push_back(0xB8);
  ASSERT_EQ(letters.size(), 66u);
  std::vector<uint8_t> round = letters;
  SaTranslate(round.data(), 66, false, stCp866);
  // Without this check the round trip would also pass if neither direction changed anything.
  EXPECT_NE(round, letters);
  SaTranslate(round.data(), 66, true, stCp866);
  EXPECT_EQ(round, letters);
}

TEST(SaOrder, ParsesOrderAndKeyLists) {
  TSaOrder order;
  order.Parse("a desc, b", false);
  ASSERT_EQ(order.Count(), 2);
  // 2 means descending, 1 ascending, which is the default, and 0 not in the list. Names are found
  // regardless of case.
  EXPECT_EQ(order.Direction("a"), 2);
  EXPECT_EQ(order.Direction("B"), 1);
  EXPECT_EQ(order.Direction("c"), 0);

  order.Clear();
  order.Parse("a, (b, c) desc", false);
  ASSERT_EQ(order.Count(), 2);
  // A group in parentheses is one item, so its inner comma does not split the list. Names are
  // stored in upper case.
  EXPECT_EQ(order.Items(1)->Name, "(B, C)");
  EXPECT_EQ(order.Items(1)->Flags, TSaOrderItem::kDescending);

  order.Clear();
  order.Parse("a, a", false);
  EXPECT_EQ(order.Count(), 1);
  // There is no Clear before this, so the items are appended to the "a" already present. The key
  // list then marks that "a" as a key instead of adding it again and appends "id", which makes
  // four.
  order.Parse("name desc '', b 0", false);
  order.Parse("a, id", true);
  ASSERT_EQ(order.Count(), 4);
  EXPECT_EQ(order.Items(1)->NullSubst, "''");
  EXPECT_EQ(order.Items(0)->Flags, TSaOrderItem::kKey);
  EXPECT_EQ(order.Items(3)->Name, "ID");
  EXPECT_EQ(order.Items(3)->Flags, TSaOrderItem::kKey);
  EXPECT_EQ(order.Items(4), nullptr);
  EXPECT_TRUE(order.SetColumnIndex("id", 7));
  EXPECT_EQ(order.Items(3)->ColumnIndex, 7);
  EXPECT_FALSE(order.SetColumnIndex("zz", 1));

  TSaNullSubs subs;
  subs.Parse("b 1, a -1");
  EXPECT_EQ(order.ExprOf("b", &subs), "0") << "the item's own substitute first";
  // "a" has no substitute in the order list, so the one from subs is used. With no subs at all the
  // result is empty.
  EXPECT_EQ(order.ExprOf("a", &subs), "-1");
  EXPECT_EQ(order.ExprOf("a", nullptr), "");
}

TEST(SaNullSubs, PairsSplitAtTheFirstBlank) {
  TSaNullSubs subs;
  subs.Parse("a 0, b, c '', d coalesce(x, 1)");
  // "b" has no blank and so no substitute, and it is not counted. In the last pair only the first
  // blank splits, and the comma inside the parentheses stays part of the expression.
  EXPECT_EQ(subs.Count(), 3);
  EXPECT_EQ(subs.Lookup("A"), "0");
  EXPECT_EQ(subs.Lookup("b"), "");
  EXPECT_EQ(subs.Lookup("C"), "''");
  EXPECT_EQ(subs.Lookup("d"), "coalesce(x, 1)");
}

TEST(SaNextToken, GroupsAndStrictMode) {
  const std::string text = "a, 'x,y' , f(b, \"c)\"), last";
  size_t pos = 0;
  std::vector<std::string> tokens;
  while (pos < text.size()) tokens.push_back(NextToken(text, ',', pos));
  // Commas inside quotes or parentheses do not separate, and the parenthesis inside the double
  // quotes does not close the group. Blanks around a token are dropped.
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "'x,y'", "f(b, \"c)\")", "last"}));

  pos = 0;
  EXPECT_EQ(NextToken("a , b", ',', pos, true), "a");
  EXPECT_EQ(pos, 2u) << "strict stays on the separator";
  pos = 0;
  // In strict mode a missing separator gives an empty result, not the rest of the text.
  EXPECT_EQ(NextToken("no separator", ',', pos, true), "");
  pos = 0;
  // An unclosed quote takes in everything up to the end, comma included.
  EXPECT_EQ(NextToken("'unterminated, x", ',', pos), "'unterminated, x");
}

// A row of two cells: a short text cell and an integer cell.
struct Row {
  Row(const char* text, bool text_null, int32_t number) {
    // Byte 0 is the text cell's flag, byte 1 its length and bytes 2 to 21 its text. Byte 22 is the
    // number's flag and bytes 23 to 26 its value. A text longer than 20 bytes would run into the
    // number cell.
    bytes.assign(1 + 1 + 20 + 1 + 4, 0);
    if (text_null) {
      bytes[0] = kSaCellNull;
    } else {
      bytes[1] = static_cast<uint8_t>(std::strlen(text));
      std::memcpy(&bytes[2], text, std::strlen(text));
    }
    std::memcpy(&bytes[kNumber + 1], &number, 4);
  }
  static constexpr int kNumber = 22;
  std::vector<uint8_t> bytes;
};

// With no option the whole text must match, so "smith" does not find "Smithers". The prefix and
// contains options loosen that, and case sensitivity is applied independently of them.
TEST(SaLocate, TextConditionsByOption) {
  Row row("Smithers", false, 5);
  struct Case {
    const char* wanted;
    bool case_sensitive;
    uint8_t options;
    bool matches;
  } cases[] = {
      {"smith", false, kSaLocatePrefix, true},
      {"smith", true, kSaLocatePrefix, false},
      {"Smith", true, kSaLocatePrefix, true},
      {"smith", false, 0, false},
      {"smithers", false, 0, true},
      {"THER", false, kSaLocateContains, true},
      {"THER", true, kSaLocateContains, false},
  };
  for (const Case& c : cases) {
    // A new object for each case, because Add accumulates conditions.
    TSaLocate locate;
    locate.Add(0, vcl::ftString, vcl::Variant(c.wanted));
    EXPECT_EQ(locate.Matches(row.bytes.data(), c.case_sensitive, c.options), c.matches) << c.wanted;
  }
}

TEST(SaLocate, NullsNumbersAndUnsupportedTypes) {
  Row null_text("", true, 5);
  TSaLocate empty_text;
  empty_text.Add(0, vcl::ftString, vcl::Variant(""));
  // A null cell does not equal an empty text unless the option says so, while an unassigned value
  // matches null without any option.
  EXPECT_FALSE(empty_text.Matches(null_text.bytes.data(), false, 0));
  EXPECT_TRUE(empty_text.Matches(null_text.bytes.data(), false, kSaLocateNullIsEmpty));
  TSaLocate unassigned;
  unassigned.Add(0, vcl::ftString, vcl::Variant());
  EXPECT_TRUE(unassigned.Matches(null_text.bytes.data(), false, 0));

  TSaLocate both;
  both.Add(0, vcl::ftString, vcl::Variant("ab"));
  both.Add(Row::kNumber, vcl::ftInteger, vcl::Variant(int32_t{5}));
  EXPECT_TRUE(both.Matches(Row("ab", false, 5).bytes.data(), true, 0));
  // All conditions must hold: here the text matches and the number does not.
  EXPECT_FALSE(both.Matches(Row("ab", false, 6).bytes.data(), true, 0));
  EXPECT_FALSE(both.Matches(Row("AB", false, 5).bytes.data(), true, 0));

  TSaLocate unsupported;
  unsupported.Add(0, vcl::ftGraphic, vcl::Variant("x"));
  try {
    // The unsupported type is accepted by Add and raises when a row is compared.
    unsupported.Matches(Row("x", false, 0).bytes.data(), true, 0);
    FAIL();
  } catch (const SaException& e) {
    EXPECT_EQ(e.ErrorKind(), kSaValueError);
    EXPECT_STREQ(e.what(), "Unsupported field type: Graphic");
  }
}

TEST(SaLocate, LongCellsAndCutting) {
  std::vector<uint8_t> cell(1 + kSaLongCellValueSize, 0);
  cell[0] = kSaCellLong;
  TSaLongValue value;
  SetLongValue(false, value, 6, "abcdef");
  WriteLongCell(&cell[1], value);
  EXPECT_EQ(TSaLocate::RowValueToVariant(cell.data(), vcl::ftMemo, -1).AsString(), "abcdef");
  // A limit of 3 cuts "abcdef" to "abc", and -1 means no limit.
  EXPECT_EQ(TSaLocate::RowValueToVariant(cell.data(), vcl::ftMemo, 3).AsString(), "abc");
  SetLongValue(true, value, 0, nullptr);
  // The flag is added to kSaCellLong, not put in its place. The value bytes in the cell are not
  // rewritten, so the null flag alone makes the result empty.
  cell[0] |= kSaCellNull;
  EXPECT_TRUE(TSaLocate::RowValueToVariant(cell.data(), vcl::ftMemo, -1).IsEmpty());
}

TEST(SaVariantText, TextsAndClasses) {
  EXPECT_EQ(VariantToText(vcl::Variant()), "");
  EXPECT_EQ(VariantToText(vcl::Variant::Null()), "");
  EXPECT_EQ(VariantToText(vcl::Variant("x")), "x");
  // The trailing zero of a decimal is not kept in its text.
  EXPECT_EQ(VariantToText(vcl::Variant(vcl::StrToBcd("1.50"))), "1.5");
  EXPECT_EQ(VariantToText(vcl::Variant(int32_t{-3})), "-3");
  EXPECT_EQ(FieldTypeClass(vcl::ftMemo), fcText);
  EXPECT_EQ(FieldTypeClass(vcl::ftBlob), fcBinary);
  EXPECT_EQ(FieldTypeClass(vcl::ftLargeint), fcInteger);
  EXPECT_EQ(FieldTypeClass(vcl::ftFMTBcd), fcDecimal);
  EXPECT_EQ(FieldTypeClass(vcl::ftTime), fcDateTime);
  EXPECT_EQ(FieldTypeClass(vcl::ftCurrency), fcUnsupported);
}

}  // namespace
