/*
 * Checks the conversion between decimal text and TCurrency, a 64-bit integer that counts
 * ten-thousandths, so 12.3456 is held as 123456. Text goes in through CurrencyFromText, or through
 * CurrencyFromAnswerText where a blank amount counts as zero, and comes back through
 * CurrencyToText. ParseDecimalText and DecimalIsBelow compare a text with a limit without rounding
 * it first. One test changes the shared format settings and has to put them back for the others.
 */
#include "koruclient/core/CurrencyText.h"

#include <gtest/gtest.h>

#include <climits>

#include "vcl/FormatSettings.h"

namespace koruclient {
namespace {

TEST(CurrencyTextTest, ExactDecimalsRoundHalvesToEven) {
  const struct {
    const char* text;
    TCurrency value;
  } cases[] = {
      {"12.3456", 123456},
      {"1", 10000},
      {" 7.5 ", 75000},
      {"+3.", 30000},
      {".5", 5000},
      {"-0.5", -5000},
      {"0.00005", 0},        // half, to the even 0
      {"0.00015", 2},        // half, to the even 2
      {"0.00025", 2},
      {"-0.00015", -2},
      {"0.000050000001", 1},  // above half
      {"0.00004999999999", 0},
      {"0.1", 1000},          // no binary rounding on the way
      {"-0", 0},
      {"0000000000000000000000000000012", 120000},
      {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5808", INT64_MIN},
      {"922337203685477.58069", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(CurrencyFromText(c.text), c.value) << c.text;
}

TEST(CurrencyTextTest, TextsThatAreNoDecimalOrTooLargeAreRefused) {
  for (const char* text : {"", " ", "abc", "1,5", "1e3", "1.2.3", "-", ".", "--1", "1 000",
                           "0x10", "12a"}) {
    try {
      CurrencyFromText(text);
      ADD_FAILURE() << text;
    } catch (const vcl::EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
  // The range applies after scaling and rounding: -922337203685477.58086 is 9223372036854775808.6
  // units below zero, which rounds to one unit past INT64_MIN. 9223372036854775807 would fit an
  // int64_t as it stands, but not once multiplied by 10000.
  for (const char* text :
       {"922337203685477.5808", "-922337203685477.58086", "9223372036854775807",
        "99999999999999999999999999"}) {
    EXPECT_THROW(CurrencyFromText(text), vcl::EConvertError) << text;
  }
}

TEST(CurrencyTextTest, MachineDecimalSeparatorPlaysNoPart) {
  // The settings are shared, so a copy is kept and written back at the end. The checks in between
  // are EXPECT, not ASSERT, so that a mismatch still reaches that last line.
  vcl::TFormatSettings saved = vcl::FormatSettings();
  vcl::FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(CurrencyFromText("12.5"), 125000);
  EXPECT_THROW(CurrencyFromText("12,5"), vcl::EConvertError);
  EXPECT_EQ(CurrencyToText(125000), "12.5");
  vcl::FormatSettings() = saved;
}

TEST(CurrencyTextTest, AnswerAmountsMissingOrEmptyCountAsZero) {
  EXPECT_EQ(CurrencyFromAnswerText(""), 0);
  EXPECT_EQ(CurrencyFromAnswerText(" \n"), 0);
  EXPECT_EQ(CurrencyFromAnswerText("10.00"), 100000);
  EXPECT_THROW(CurrencyFromAnswerText("ten"), vcl::EConvertError);
}

TEST(CurrencyTextTest, TextOfCurrencyReadsBackExactly) {
  for (TCurrency value : {TCurrency{0}, TCurrency{123456}, TCurrency{-5000}, TCurrency{1000000},
                          TCurrency{1}, TCurrency{-1}, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(CurrencyFromText(CurrencyToText(value)), value) << CurrencyToText(value);
  }
  EXPECT_EQ(CurrencyToText(123456), "12.3456");
  EXPECT_EQ(CurrencyToText(-5000), "-0.5");
  EXPECT_EQ(CurrencyToText(1000000), "100");
  EXPECT_EQ(CurrencyToText(INT64_MIN), "-922337203685477.5808");
}

TEST(CurrencyTextTest, ComparisonWithTheMinimumIsExact) {
  const struct {
    const char* text;
    bool below;
  } cases[] = {
      {"0.10", false}, {"0.1", false},   {"0.100000", false}, {"10", false},
      {"0.09", true},  {"0.09999", true}, {"0.0999999999999999999", true},
      {"0", true},     {"-5", true},      {"0.10000000000001", false},
  };
  for (const auto& c : cases) {
    // The text stays a TDecimalText because rounding to TCurrency would hide the difference:
    // 0.09999 is 999.9 units and would become 1000, equal to the minimum.
    TDecimalText number;
    ASSERT_TRUE(ParseDecimalText(c.text, &number)) << c.text;
    EXPECT_EQ(DecimalIsBelow(number, 1000), c.below) << c.text;
  }
  // -0.2 is -2000 units, which is above -3000 and below -1000, so the sign has to count and not
  // just the digits.
  TDecimalText negative;
  ASSERT_TRUE(ParseDecimalText("-0.2", &negative));
  EXPECT_FALSE(DecimalIsBelow(negative, -3000));
  EXPECT_TRUE(DecimalIsBelow(negative, -1000));
}

}  // namespace
}  // namespace koruclient
