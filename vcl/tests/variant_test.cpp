/*
 * Checks Variant: which kind code a value gets, how it converts to text, numbers, dates and
 * booleans, and how two variants compare. Each conversion is tried from several kinds, as the
 * source kind decides the rule. Failures are told apart by exception class: a value that cannot be
 * read raises EVariantTypeCastError, one too large for the target EVariantOverflowError. Currency
 * values are passed and returned as a count of ten-thousandths.
 */
#include "vcl/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vcl/tests/SettingsGuard.h"

namespace vcl {
namespace {

TEST(VariantTest, KindCodes) {
  // The C++ type of the argument picks the kind, not its value: 1, 1u and int64_t{1} give three
  // different codes.
  struct Case {
    Variant value;
    TVarType type;
  } cases[] = {
      {Variant(), varEmpty},
      {Variant::Null(), varNull},
      {Variant(int8_t{1}), varShortInt},
      {Variant(uint8_t{1}), varByte},
      {Variant(int16_t{1}), varSmallint},
      {Variant(uint16_t{1}), varWord},
      {Variant(1), varInteger},
      {Variant(1u), varLongWord},
      {Variant(int64_t{1}), varInt64},
      {Variant(1.0f), varSingle},
      {Variant(1.0), varDouble},
      {Variant::FromCurrency(10000), varCurrency},
      {Variant::FromDate(1.0), varDate},
      {Variant(true), varBoolean},
      {Variant("a"), varString},
      {Variant(StrToBcd("1")), varFMTBcd},
      {VarArrayOf({1, 2}), 0x200C},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.VarType(), c.type) << VarTypeAsText(c.type);
}

TEST(VariantTest, AsString) {
  // 15000 ten-thousandths are 1.5. The float 0.1f is written with the digits a float needs;
  // widened to double first it would show 0.10000000149011612. A date at midnight leaves the time
  // out.
  struct Case {
    Variant value;
    const char* text;
  } cases[] = {
      {Variant(), ""},
      {Variant(int16_t{-5}), "-5"},
      {Variant(int64_t{1} << 40), "1099511627776"},
      {Variant(1.5), "1.5"},
      {Variant(0.1f), "0.1"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant::FromCurrency(15000), "1.5"},
      {Variant(StrToBcd("12.30")), "12.3"},
      {Variant::FromDate(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0)), "2024-01-02 03:04:05"},
      {Variant::FromDate(EncodeDate(2024, 1, 2)), "2024-01-02"},
      {Variant("x y"), "x y"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.AsString(), c.text);
  // VarToStr gives "" for Null where AsString raises. An empty Variant gives "" even from
  // AsString.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  try {
    Variant::Null().AsString();
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (String)");
    EXPECT_STREQ(e.ClassName(), "EVariantTypeCastError");
  }
}

TEST(VariantTest, NumbersRoundHalfToEvenAndCheckTheirRange) {
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant(-2.5).AsInt64(), -2);
  EXPECT_EQ(Variant(" 12").AsInteger(), 12);
  // Text is read as a number first and then rounded, so a fraction is no error; the tie 1.5 goes
  // to the even 2.
  EXPECT_EQ(Variant("1.5").AsInteger(), 2);
  EXPECT_EQ(Variant("-9223372036854775808").AsInt64(), INT64_MIN);
  // True counts as -1 as a number, which also decides how booleans compare.
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant().AsInteger(), 0);
  // 25000 is 2.5, a tie that goes to the even 2.
  EXPECT_EQ(Variant::FromCurrency(25000).AsInteger(), 2);
  EXPECT_EQ(Variant(StrToBcd("-7.5")).AsInteger(), -8);
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsInt64(), EVariantOverflowError);
  // NaN has no integer value at all, so it is a failed cast and not an overflow.
  EXPECT_THROW(Variant(std::nan("")).AsInt64(), EVariantTypeCastError);
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant(StrToBcd(std::string(30, '9'))).AsInt64(), EVariantOverflowError);

  EXPECT_EQ(Variant("2.5").AsFloat(), 2.5);
  EXPECT_EQ(Variant::FromCurrency(-12345).AsFloat(), -1.2345);
  EXPECT_EQ(Variant(StrToBcd("0.1")).AsFloat(), 0.1);
  EXPECT_THROW(Variant("1,5").AsFloat(), EVariantTypeCastError);
}

TEST(VariantTest, CurrencyAndDecimalAreExact) {
  // 1.23456 is 12345.6 ten-thousandths and rounds to 12346.
  EXPECT_EQ(Variant(1.23456).AsCurrency(), 12346);
  // 10000.5 ten-thousandths is a tie and goes to the even 10000; the next line's 10001.5 goes up
  // to 10002.
  EXPECT_EQ(Variant("1.00005").AsCurrency(), 10000);
  EXPECT_EQ(Variant("1.00015").AsCurrency(), 10002);
  EXPECT_EQ(Variant(7).AsCurrency(), 70000);
  // 2^62 fits an int64_t, but not once it is multiplied by 10000.
  EXPECT_THROW(Variant(int64_t{1} << 62).AsCurrency(), EVariantOverflowError);
  EXPECT_EQ(BcdToStr(Variant("1E3").AsBcd()), "1000");
  // The decimal comes out as 0.1, not as the long expansion of the binary value nearest to it.
  EXPECT_EQ(BcdToStr(Variant(0.1).AsBcd()), "0.1");
  EXPECT_EQ(BcdToStr(Variant::FromCurrency(5).AsBcd()), "0.0005");
  EXPECT_THROW(Variant("ten").AsBcd(), EVariantTypeCastError);
}

TEST(VariantTest, BooleansAndDates) {
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("false").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  // Anything but zero is true. Rounding 0.5 to an integer first would make it 0 and so false.
  EXPECT_TRUE(Variant(0.5).AsBoolean());
  // Zero is false whatever its sign and scale.
  EXPECT_FALSE(Variant(StrToBcd("-0.00")).AsBoolean());
  EXPECT_THROW(Variant("yes").AsBoolean(), EVariantTypeCastError);
  EXPECT_EQ(Variant::FromDate(-1.25).AsDateTime(), -1.25);
  EXPECT_EQ(Variant(2).AsDateTime(), 2.0);
  EXPECT_EQ(Variant("2024-01-01").AsDateTime(), EncodeDate(2024, 1, 1));
  EXPECT_THROW(Variant("2024-13-01").AsDateTime(), EVariantTypeCastError);
}

TEST(VariantTest, SettingsSeparatorReadsAndWritesNumbers) {
  SettingsGuard guard;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(Variant(1.5).AsString(), "1,5");
  EXPECT_EQ(Variant("1,5").AsFloat(), 1.5);
  // StrToBcd reads with the separator from the settings too, so the comma is used on the way in
  // and out.
  EXPECT_EQ(Variant(StrToBcd("2,25")).AsString(), "2,25");
}

TEST(VariantTest, CompareAsTheRunTimeDoes) {
  // Null equals only Null here, while an empty Variant equals both 0 and "". A text next to a
  // number is compared as a number: "10" is above 9, though as text it would sort below. True is
  // less than False because it counts as -1. The two long decimals differ in their 21st digit,
  // which a double could not hold. Arrays are unequal even with the same items.
  struct Case {
    Variant a;
    Variant b;
    TVariantRelationship expected;
  } cases[] = {
      {Variant(1), Variant(1.0), vrEqual},
      {Variant(int16_t{1}), Variant(int64_t{1}), vrEqual},
      {Variant::Null(), Variant::Null(), vrEqual},
      {Variant::Null(), Variant(0), vrNotEqual},
      {Variant(""), Variant::Null(), vrNotEqual},
      {Variant(), Variant(0), vrEqual},
      {Variant(), Variant(""), vrEqual},
      {Variant("a"), Variant("b"), vrLessThan},
      {Variant("a"), Variant("A"), vrGreaterThan},
      {Variant("10"), Variant(9), vrGreaterThan},
      {Variant(true), Variant("true"), vrEqual},
      {Variant(true), Variant(-1), vrEqual},
      {Variant(true), Variant(false), vrLessThan},
      {Variant(StrToBcd("1.50")), Variant(1.5), vrEqual},
      {Variant(StrToBcd("2")), Variant(2), vrEqual},
      {Variant(StrToBcd("0.1")), Variant("0.10"), vrEqual},
      {Variant(StrToBcd("12345678901234567890.1")), Variant(StrToBcd("12345678901234567890.2")),
       vrLessThan},
      {Variant::FromCurrency(10000), Variant(1), vrEqual},
      {Variant::FromDate(3.5), Variant(3.5), vrEqual},
      {Variant(std::nan("")), Variant(1.0), vrNotEqual},
      {VarArrayOf({1}), VarArrayOf({1}), vrNotEqual},
  };
  for (const Case& c : cases) {
    // The kinds are traced, not the values, because AsString raises for Null and for arrays.
    SCOPED_TRACE(VarTypeAsText(c.a.VarType()) + " vs " + VarTypeAsText(c.b.VarType()));
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.expected);
  }
  EXPECT_TRUE(Variant("x") == Variant("x"));
  // The text has to become a number for this comparison, so one that cannot raises an error and is
  // not merely unequal.
  EXPECT_THROW(VarCompareValue(Variant("abc"), Variant(1)), EVariantTypeCastError);
}

TEST(VariantTest, Arrays) {
  Variant list = VarArrayOf({1, "a"});
  ASSERT_EQ(list.ArrayCount(), 2);
  EXPECT_EQ(list[1].AsString(), "a");
  Variant copy = list;
  EXPECT_EQ(copy[0].AsInteger(), 1);
  // Indexes count from 0, so 2 is the first one past the two items.
  EXPECT_THROW(list[2], EVariantError);
  EXPECT_THROW(Variant(1).ArrayCount(), EVariantError);
  EXPECT_THROW(list.AsString(), EVariantTypeCastError);
  EXPECT_THROW(list.AsInteger(), EVariantTypeCastError);
}

}  // namespace
}  // namespace vcl
