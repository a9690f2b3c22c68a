/*
 * Checks decimal values held as packed digits: reading and writing text, the stored bytes,
 * comparison, fitting to a precision and scale, and conversion to and from doubles, integers and
 * currency. Fixed tables cover the edges, while the double conversions also run over random values
 * from fixed seeds. Those are checked against a second route to the same answer, such as strtod or
 * the general float text. Texts here use a point, so the tests depend on the process-wide
 * separator, and the one that changes it restores it through a guard.
 */
#include "vcl/Bcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vcl/FloatText.h"
#include "vcl/tests/SettingsGuard.h"

namespace vcl {
namespace {

TEST(BcdTest, DecimalTextRoundTrips) {
  const std::string digits32 = "12345678901234567890123456789012";
  const std::string digits64 = digits32 + digits32;
  const std::string signed32 = "-" + digits32.substr(0, 16) + "." + digits32.substr(16);
  struct Case {
    std::string text;
    // What BcdToStr must give back: outer zeros, blanks, a plus sign and the sign of a zero
    // disappear, while all 64 digits of the longest case survive.
    std::string shown;
  } cases[] = {
      {"0", "0"},           {"123.45", "123.45"}, {"-0.5", "-0.5"},
      {"1.50", "1.5"},      {"007", "7"},         {"-0", "0"},
      {"-0.000", "0"},      {"+3", "3"},          {"  12  ", "12"},
      {".5", "0.5"},        {"5.", "5"},          {"0.05", "0.05"},
      {"100", "100"},       {digits32, digits32},
      {signed32, signed32}, {digits64, digits64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BcdToStr(StrToBcd(c.text)), c.shown);
  }
}

// The cell layout: precision, sign and scale, one digit per nibble.
TEST(BcdTest, LayoutOfStoredDigits) {
  TBcd bcd = StrToBcd("-123.45");
  // Five digits fill two and a half bytes, high nibble first: 12 34 50, where the last 0 is only
  // filler.
  EXPECT_EQ(bcd.Precision, 5);
  // The top bit is the minus sign and the low bits hold the scale, here 2.
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
  EXPECT_EQ(bcd.Fraction[0], 0x12);
  EXPECT_EQ(bcd.Fraction[1], 0x34);
  EXPECT_EQ(bcd.Fraction[2], 0x50);
  EXPECT_EQ(bcd.Fraction[3], 0x00);
  TBcd trailing = StrToBcd("1.50");
  // The trailing zero is stored although it is not shown, so 1.50 and 1.5 differ in layout but not
  // in value.
  EXPECT_EQ(trailing.Precision, 3);
  EXPECT_EQ(BcdScale(trailing), 2);
}

TEST(BcdTest, InvalidTextIsRefused) {
  // "1,5" fails because the separator is a point, and "1e5" because exponents are not read.
  for (const char* text : {"", " ", "abc", "1.2.3", "1e5", "--1", "1,5", "+", "1 2"}) {
    SCOPED_TRACE(text);
    TBcd out;
    EXPECT_FALSE(TryStrToBcd(text, out));
    EXPECT_THROW(StrToBcd(text), EBcdException);
  }
  try {
    StrToBcd("x1");
    FAIL();
  } catch (const EBcdException& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid BCD value");
    EXPECT_STREQ(e.ClassName(), "EBcdException");
  }
  EXPECT_THROW(StrToBcd(std::string(65, '9')), EBcdOverflowException);
  EXPECT_THROW(StrToBcd("0." + std::string(64, '1')), EBcdOverflowException);
  // The value is plain zero, so it is the length of the text that is refused here. The Try form
  // reports the same case as false.
  EXPECT_THROW(StrToBcd(std::string(100001, '0')), EBcdOverflowException);
  TBcd out;
  EXPECT_FALSE(TryStrToBcd(std::string(100001, '0'), out));
}

TEST(BcdTest, SeparatorComesFromTheSettings) {
  // Must be made before the separator changes, since it saves the settings in its constructor.
  SettingsGuard guard;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(BcdToStr(StrToBcd("1,25")), "1,25");
  EXPECT_THROW(StrToBcd("1.25"), EBcdException);
}

TEST(BcdTest, BrokenLayoutIsRefused) {
  // These values are filled in by hand to get a precision above 64 and a nibble that is no decimal
  // digit.
  TBcd too_long;
  too_long.Precision = 65;
  EXPECT_THROW(BcdToStr(too_long), EBcdException);
  TBcd bad_nibble;
  bad_nibble.Precision = 2;
  bad_nibble.Fraction[0] = 0x1A;
  EXPECT_THROW(BcdToDouble(bad_nibble), EBcdException);
}

TEST(BcdTest, NegativeZeroIsZero) {
  TBcd negative_zero;
  negative_zero.Precision = 3;
  // Sign bit set with scale 1 over three zero digits, as if "-00.0" had been stored.
  negative_zero.SignSpecialPlaces = 0x81;
  EXPECT_TRUE(BcdIsZero(negative_zero));
  EXPECT_EQ(BcdToStr(negative_zero), "0");
  EXPECT_EQ(BcdCompare(negative_zero, StrToBcd("0")), 0);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so this does not tell which zero came back.
  EXPECT_EQ(BcdToDouble(negative_zero), 0.0);
  EXPECT_EQ(BcdToInt64(negative_zero), 0);
}

TEST(BcdTest, CompareByValue) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.50", "1.5", 0},   {"1", "2", -1},       {"-1", "-2", 1},     {"-1", "1", -1},
      {"10", "9.99", 1},    {"0.001", "0", 1},    {"-0.001", "0", -1}, {"007", "7", 0},
      {"123456789012345678901234567890.12", "123456789012345678901234567890.13", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(BcdCompare(StrToBcd(c.a), StrToBcd(c.b)), c.expected);
    // Swapping the operands must flip the sign, which catches a comparison that favours one side.
    EXPECT_EQ(BcdCompare(StrToBcd(c.b), StrToBcd(c.a)), -c.expected);
  }
}

TEST(BcdTest, NormaliseCutsFractionAndChosenIntegerDigits) {
  // Precision 5 with scale 2 leaves three integer digits. The third fraction digit is cut, not
  // rounded, or the result would be 123.46.
  TBcd cut = NormalizeBcd(StrToBcd("123.456"), 5, 2, BcdFit::kCut);
  EXPECT_EQ(BcdToStr(cut), "123.45");
  EXPECT_EQ(cut.Precision, 5);
  EXPECT_EQ(BcdScale(cut), 2);

  // Four integer digits do not fit in three, so kCut drops the leading 1. The rest is stored as
  // 234.50, giving bytes 23 45 00.
  TBcd dropped = NormalizeBcd(StrToBcd("-1234.5"), 5, 2, BcdFit::kCut);
  EXPECT_EQ(BcdToStr(dropped), "-234.5");
  EXPECT_EQ(dropped.Fraction[0], 0x23);
  EXPECT_EQ(dropped.Fraction[1], 0x45);
  EXPECT_EQ(dropped.Fraction[2], 0x00);
  EXPECT_THROW(NormalizeBcd(StrToBcd("1234.5"), 5, 2, BcdFit::kRaise), EBcdOverflowException);
  // Leading zeros are no digits that overflow.
  EXPECT_EQ(BcdToStr(NormalizeBcd(StrToBcd("0.5"), 2, 2, BcdFit::kRaise)), "0.5");

  // Stored as 007.000, so the 7 is the third digit and sits in the high nibble of the second byte.
  TBcd padded = NormalizeBcd(StrToBcd("7"), 6, 3, BcdFit::kRaise);
  EXPECT_EQ(padded.Fraction[0], 0x00);
  EXPECT_EQ(padded.Fraction[1], 0x70);
  EXPECT_EQ(BcdToStr(padded), "7");
  // Cutting to two fraction digits leaves zero, which must lose its minus bit. Lost fraction
  // digits do not raise even under kRaise.
  EXPECT_FALSE(BcdIsNegativeBit(NormalizeBcd(StrToBcd("-0.001"), 5, 2, BcdFit::kRaise)));

  EXPECT_THROW(NormalizeBcd(StrToBcd("1"), 0, 0, BcdFit::kCut), EBcdException);
  EXPECT_THROW(NormalizeBcd(StrToBcd("1"), 4, 5, BcdFit::kCut), EBcdException);
}

TEST(BcdTest, DoublesTakeTheirShownDigits) {
  EXPECT_EQ(BcdToStr(DoubleToBcd(0.1)), "0.1");
  EXPECT_EQ(BcdToStr(DoubleToBcd(-2.5)), "-2.5");
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e20)), "100000000000000000000");
  EXPECT_EQ(BcdToStr(DoubleToBcd(1.5e-5)), "0.000015");
  // Too small for the digits available, so it becomes zero; a value too large, such as 1e300,
  // throws instead.
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e-70)), "0");
  EXPECT_EQ(BcdToStr(DoubleToBcd(-0.0)), "0");
  EXPECT_THROW(DoubleToBcd(std::nan("")), EBcdException);
  EXPECT_THROW(DoubleToBcd(std::numeric_limits<double>::infinity()), EBcdException);
  EXPECT_THROW(DoubleToBcd(1e300), EBcdOverflowException);
  EXPECT_EQ(BcdToDouble(StrToBcd("0.1")), 0.1);
  EXPECT_EQ(BcdToDouble(StrToBcd("-123.25")), -123.25);
}

// A double takes the digits of its 15-digit general text, which doubles of
// the common range (amounts) find without making the text.
TEST(BcdTest, DoublesTakeTheDigitsOfTheirGeneralText) {
  // Includes both ends of the range, 1e-4 and 1e15, with the neighbouring double just inside each.
  std::vector<double> values = {1e-4, std::nextafter(1e-4, 1.0), 1e15, std::nextafter(1e15, 0.0),
                                999999999999999.0, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 100, 0.5,
                                123.456, 1234567.125, 0.000123, 5e-4, 9.999999999999999};
  std::mt19937_64 random(27);
  for (int i = 0; i < 20000; ++i) {
    // Decimals of up to 15 digits with up to 8 fraction digits, and any
    // double of the range.
    const int64_t digits = static_cast<int64_t>(random() % 1000000000000000ull);
    const int scale = static_cast<int>(random() % 9);
    // The shift by up to 49 bits varies the length of the number; values below 10^15 need at most
    // 50 bits.
    values.push_back(static_cast<double>(digits >> (random() % 50)) / std::pow(10.0, scale));
    // Drawn evenly over the logarithm, so small magnitudes turn up as often as large ones.
    values.push_back(std::exp(std::uniform_real_distribution<double>(std::log(1e-4), std::log(1e15))(random)));
  }
  for (double magnitude : values) {
    for (double v : {magnitude, -magnitude}) {
      const std::string text = floattext::General(v, 15, '.', 0);
      if (text.find('E') != std::string::npos) continue;  // not a BCD text; the long way reads it
      const TBcd expected = StrToBcd(text);
      const TBcd got = DoubleToBcd(v);
      // Compares bytes, not values, so a different precision, scale or leftover nibble also fails.
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << " gave " << BcdToStr(got);
    }
  }
}

// Short values take a quicker path than long ones; both must give the
// double nearest the decimal, as reading its text does.
TEST(BcdTest, DoublesAreNearestToTheDecimalOnEitherSide) {
  // Lengths around 15 and 16 digits are listed, and fractions of 22 and 23 digits: 10^22 is the
  // largest power of ten a double holds exactly.
  std::vector<std::string> texts = {
      "12345.67", "-0.05", "999999999999999", "9999999999999999", "0.1234567890123456789012",
      "0.12345678901234567890123", "-98765432109876.5", "123456789012345678.9", "7", "0", "-0.0",
      "1", "0.000001", "-0.000001", "99999999.99", "-99999999.99", "100000000000000",
      "999999999.999999", "123456789012345", "-123456789012345", "1234567890123456",
      "-9999999999999999999999999999999999999999999999999999999999999999"};
  // Every precision up to 16 at scales 0 to 6, both signs.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const int precision = 1 + static_cast<int>(random() % 16);
    const int scale = static_cast<int>(random() % 7);
    std::string digits;
    for (int d = 0; d < precision; ++d) digits += static_cast<char>('0' + random() % 10);
    std::string text = random() % 2 == 0 ? "" : "-";
    text += scale < precision ? digits.substr(0, digits.size() - static_cast<size_t>(scale))
                              : std::string("0");
    // Zeros fill the gap when the scale exceeds the digits: "47" at scale 5 becomes 0.00047, while
    // at scale 1 it is 4.7.
    if (scale > 0) text += "." + std::string(static_cast<size_t>(std::max(scale - precision, 0)), '0') +
                           digits.substr(digits.size() - static_cast<size_t>(std::min(scale, precision)));
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(BcdToDouble(StrToBcd(text)), std::strtod(text.c_str(), nullptr)) << text;
  }
}

// Only the first Precision digits count: nibbles after them are ignored,
// and a broken one among them is refused wherever it stands.
TEST(BcdTest, DoublesReadOnlyTheDigitsOfThePrecision) {
  TBcd bcd;
  bcd.Precision = 3;
  bcd.SignSpecialPlaces = 1;
  bcd.Fraction[0] = 0x12;
  // The digits are 1, 2 and 3 with scale 1. The F nibbles start at the fourth digit, outside the
  // precision.
  bcd.Fraction[1] = 0x3F;
  bcd.Fraction[2] = 0xFF;
  EXPECT_EQ(BcdToDouble(bcd), 12.3);
  for (int precision = 1; precision <= 16; ++precision) {
    for (int at = 0; at < precision; ++at) {
      TBcd broken = StrToBcd(std::string(static_cast<size_t>(precision), '9'));
      // Makes sure every position tried below is a counted digit.
      ASSERT_EQ(broken.Precision, precision);
      // Even positions are high nibbles, odd ones low. A 9 combined with A gives B, which is no
      // decimal digit.
      broken.Fraction[at / 2] |= at % 2 == 0 ? 0xA0 : 0x0A;
      EXPECT_THROW(BcdToDouble(broken), EBcdException) << precision << " digits, broken at " << at;
    }
  }
}

TEST(BcdTest, IntegersAndCurrencyRoundHalfToEven) {
  EXPECT_EQ(BcdToInt64(StrToBcd("2.5")), 2);
  EXPECT_EQ(BcdToInt64(StrToBcd("3.5")), 4);
  EXPECT_EQ(BcdToInt64(StrToBcd("-2.5")), -2);
  // Just past the half, so it rounds up where the exact tie 2.5 goes down to 2.
  EXPECT_EQ(BcdToInt64(StrToBcd("2.5000001")), 3);
  // The lowest int64 has no positive counterpart, so code that negates the magnitude as an int64
  // would overflow here.
  EXPECT_EQ(BcdToInt64(StrToBcd("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(BcdToStr(IntegerToBcd(INT64_MIN)), "-9223372036854775808");
  EXPECT_THROW(BcdToInt64(StrToBcd("9223372036854775808")), EBcdOverflowException);
  // The tie rounds to the even neighbour ending in 808, one beyond the largest int64.
  EXPECT_THROW(BcdToInt64(StrToBcd("9223372036854775807.5")), EBcdOverflowException);

  // Rounding happens after scaling by 10,000: 12345.6 gives 12346, and below 0.5 gives 0 and 1.5
  // gives 2.
  EXPECT_EQ(BcdToCurr(StrToBcd("1.23456")), 12346);
  EXPECT_EQ(BcdToCurr(StrToBcd("0.00005")), 0);
  EXPECT_EQ(BcdToCurr(StrToBcd("0.00015")), 2);
  EXPECT_EQ(BcdToCurr(StrToBcd("-12")), -120000);
  EXPECT_EQ(BcdToStr(CurrToBcd(-15000)), "-1.5");
  // Fits an int64 as it stands, but not once multiplied by 10,000.
  EXPECT_THROW(BcdToCurr(StrToBcd("922337203685478")), EBcdOverflowException);
}

}  // namespace
}  // namespace vcl
