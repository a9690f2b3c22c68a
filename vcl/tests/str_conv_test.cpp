/*
 * Checks the conversions between numbers and text, and the helpers that compare, trim and change
 * case. Most tests run a table of texts through both the raising function and its Try counterpart,
 * so that the two keep the same rules. Float texts are also written and read back, to show that no
 * bit is lost. Tests that change the decimal separator hold a SettingsGuard, since FormatSettings
 * is shared by the whole program.
 */
#include "vcl/StrConv.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "vcl/Exception.h"
#include "vcl/tests/SettingsGuard.h"

namespace vcl {
namespace {

struct IntCase {
  const char* text;
  int32_t value;
};

TEST(StrToIntTest, AcceptsDecimalAndHexadecimal) {
  // Decimal texts must fit the signed range, while hexadecimal ones may fill all 32 bits:
  // $80000000 reads as INT_MIN. Leading zeros do not count towards the size, so the nine digits of
  // $000000010 are accepted.
  const IntCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"   42", 42},
      {"+7", 7},
      {"-7", -7},
      {"00012", 12},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"$10", 16},
      {"$ff", 255},
      {"0x1f", 31},
      {"0XFF", 255},
      {"-$10", -16},
      {"-0x10", -16},
      {"$7FFFFFFF", INT_MAX},
      {"$80000000", INT_MIN},
      {"$FFFFFFFF", -1},  // hexadecimal wraps to negative
      {"$000000010", 16},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.value);
    int32_t out = 0;
    EXPECT_TRUE(TryStrToInt(c.text, out));
    EXPECT_EQ(out, c.value);
  }
}

TEST(StrToIntTest, RejectsOtherTextsAndOutOfRange) {
  // Leading blanks are accepted but a trailing blank or a leading tab is not. 2147483648 is one
  // above INT_MAX, and $100000000 needs a 33rd bit.
  const char* const cases[] = {
      "",         " ",           "abc",          "12a",        "42 ",
      "1.5",      "--1",         "+-1",          "$",          "0x",
      "$G",       "x10",         "2147483648",   "-2147483649", "$100000000",
      "0x1FFFFFFFF", "99999999999999999999",     "\t1",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(StrToInt(text), EConvertError);
    int32_t out = 5;
    EXPECT_FALSE(TryStrToInt(text, out));
    EXPECT_EQ(StrToIntDef(text, -99), -99);
  }
}

TEST(StrToIntTest, ErrorQuotesTheText) {
  try {
    StrToInt("12x");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
  }
}

TEST(StrToIntTest, SixtyFourBitsHaveTheSameRules) {
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64(" 9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  // With 64 bits to fill, the text that StrToInt reads as -1 stays positive.
  EXPECT_EQ(StrToInt64("$FFFFFFFF"), 0xFFFFFFFFll);
  int64_t out = 5;
  for (const char* text : {"9223372036854775808", "-9223372036854775809", "$10000000000000000", "1 "}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(TryStrToInt64(text, out));
    EXPECT_THROW(StrToInt64(text), EConvertError);
  }
  // The failed calls left the variable as it was.
  EXPECT_EQ(out, 5);
}

TEST(IntToTextTest, DecimalAndHex) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // Zero still gets one digit when none are asked for.
  EXPECT_EQ(IntToHex(0, 0), "0");
  // The digit count is a minimum: 2 does not shorten the eight digits.
  EXPECT_EQ(IntToHex(0xDEADBEEF, 2), "DEADBEEF");
  EXPECT_EQ(IntToHex(UINT64_MAX, 1), "FFFFFFFFFFFFFFFF");
}

struct FloatTextCase {
  double value;
  const char* text;
};

TEST(FloatToStrTest, ShortestTextThatReadsBack) {
  // The digits written are as many as needed to read the same double back: one for 0.1, seventeen
  // for 0.1 + 0.2. The exponent form starts at 1E15 and below 0.0001, so 123456789012345 is still
  // written out.
  const FloatTextCase cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {100, "100"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.6666666666666666"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.25e-10, "-1.25E-10"},
      {DBL_MAX, "1.7976931348623157E308"},
      {-DBL_MAX, "-1.7976931348623157E308"},
      {DBL_MIN, "2.2250738585072014E-308"},
      {DBL_TRUE_MIN, "5E-324"},
      {std::nan(""), "NAN"},
      {-INFINITY, "-INF"},
  };
  for (const FloatTextCase& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text);
}

// Every finite double survives FloatToStr and StrToFloat bit for bit, with
// either decimal separator.
TEST(FloatToStrTest, RoundTripsExactly) {
  // The edge values include both zeros, the smallest subnormal and, as DBL_MIN - DBL_TRUE_MIN, the
  // largest one.
  const double values[] = {
      0.0,     -0.0,         DBL_MAX,       -DBL_MAX,        DBL_MIN,
      -DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN - DBL_TRUE_MIN,
      0.1 + 0.2, 1.0 / 3,    1e15 + 0.3,    9007199254740993.0, 1e23,
      5e-324 * 3, 123456.789e-300, 0.000123456789012345678, 1.5e300,
  };
  SettingsGuard guard;
  for (char sep : {'.', ','}) {
    FormatSettings().DecimalSeparator = sep;
    for (double v : values) {
      std::string text = FloatToStr(v);
      SCOPED_TRACE(text);
      double back = StrToFloat(text);
      // Comparing bytes tells -0.0 from 0.0, which == would call equal.
      EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
    }
  }
}

TEST(StrToFloatTest, ReadsTheRunTimeSyntax) {
  // Unlike StrToInt, blanks are accepted on both sides. A value too small for a double, such as
  // 1e-400, reads as zero and is no error.
  const FloatTextCase cases[] = {
      {1.5, "1.5"},    {2, " 2 "},     {-325, "-3.25e2"}, {325, "3.25E+2"},
      {0.5, ".5"},     {5, "5."},      {0, "1e-400"},     {1e-3, "+1E-3"},
      {0.1, "0.1"},
  };
  for (const FloatTextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToFloat(c.text), c.value);
  }
  // "1e999" and "-1e400000" are well formed but too large; the others break the syntax, "1,5"
  // because the separator is a point here.
  const char* const bad[] = {"", "abc", "1,5", "1e", "e5", ".", "1e999", "-1e400000",
                             "inf", "nan", "0x10", "1.5.2", "1 5"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    double out = 0;
    EXPECT_FALSE(TryStrToFloat(text, out));
    EXPECT_THROW(StrToFloat(text), EConvertError);
  }
}

// Beyond the largest double is an error, below the smallest is zero,
// however many digits or exponent digits the text has.
TEST(StrToFloatTest, OutOfRangeByMagnitude) {
  const std::string many_zeros(200000, '0');
  // Digits and exponent must be weighed together: 200000 zeros after the point and a 1 make
  // 1e-200001, and with e200310 the value is 1e309, just too large. The last exponent does not fit
  // 64 bits.
  const std::string overflow[] = {
      "1.7976931348623159e308",
      "-1.8e308",
      "1" + many_zeros,
      "0." + many_zeros + "1e200310",
      "1e99999999999999999999",
  };
  for (const std::string& text : overflow) {
    SCOPED_TRACE(text.substr(0, 40));
    double out = 0;
    EXPECT_FALSE(TryStrToFloat(text, out));
  }
  struct HeldCase {
    double value;
    std::string text;
  };
  // The smallest double is about 4.94e-324, so 3e-324 lies above half of it and rounds up to it,
  // while 2e-324 rounds to zero. A 1 with 200000 zeros and e-200000 is exactly 1.
  const HeldCase held[] = {
      {DBL_MAX, "1.7976931348623158e308"},
      {DBL_TRUE_MIN, "3e-324"},
      {0, "2e-324"},
      {-0.0, "-1e-99999999999999999999"},
      {0, "1" + many_zeros + "e-1000000"},
      {1, "1" + many_zeros + "e-200000"},
  };
  for (const HeldCase& c : held) {
    // The trace is cut because some of the texts are over 200000 characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    double out = 5;
    ASSERT_TRUE(TryStrToFloat(c.text, out));
    EXPECT_EQ(out, c.value);
    // EXPECT_EQ takes 0.0 and -0.0 as equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(out), std::signbit(c.value));
  }
}

TEST(StrToFloatTest, DecimalSeparatorComesFromTheSettings) {
  SettingsGuard guard;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
  // The point is not kept as a second separator once the comma is set.
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_EQ(FloatToStr(1.5e20), "1,5E20");
}

TEST(TextHelpersTest, CaseAndBlanks) {
  // Only ASCII letters change; the two bytes of the UTF-8 letter at the end stay as they are.
  EXPECT_EQ(UpperCase("abc-Xyz\xc3\xa4"), "ABC-XYZ\xc3\xa4");
  EXPECT_EQ(LowerCase("ABC-xYZ"), "abc-xyz");
  EXPECT_TRUE(SameText("Host", "hOST"));
  EXPECT_FALSE(SameText("Host", "Hosts"));
  EXPECT_FALSE(SameText("a", "b"));
  EXPECT_EQ(CompareText("cursor_A", "CURSOR_a"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  // Where one text is the beginning of the other, the shorter comes first.
  EXPECT_LT(CompareText("Ab", "abc"), 0);
  EXPECT_GT(CompareText("_", "z"), 0) << "letters compare as upper case";
  EXPECT_GT(CompareText("\xe4", "a"), 0) << "bytes compare unsigned";
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
}

}  // namespace
}  // namespace vcl
