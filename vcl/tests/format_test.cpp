/*
 * Checks Format by comparing its result for short format strings with the exact text expected,
 * from integers and texts to floats and errors. Arguments come as a braced list and are read from
 * left to right unless an index moves the position. Failures are expected as EConvertError, and
 * two tests compare the message as well. The tests share a fixture because Format reads its
 * separators from the global FormatSettings, which one of them changes.
 */
#include "vcl/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "vcl/Exception.h"
#include "vcl/tests/SettingsGuard.h"

namespace vcl {
namespace {

class FormatTest : public ::testing::Test {
 protected:
  // Being a member, it is built before a test body runs and destroyed after it, also when the body
  // stops early.
  SettingsGuard guard_;
};

TEST_F(FormatTest, Integers) {
  EXPECT_EQ(Format("%d", {42}), "42");
  EXPECT_EQ(Format("[%5d]", {-42}), "[  -42]");
  EXPECT_EQ(Format("[%-5d]", {3}), "[3    ]");
  EXPECT_EQ(Format("%.3d", {7}), "007");
  // Precision counts digits without the sign, so -7 becomes three digits plus the minus.
  EXPECT_EQ(Format("%.3d", {-7}), "-007");
  // Precision is applied before width: 7 becomes "007", then two blanks fill it up to five.
  EXPECT_EQ(Format("[%5.3d]", {7}), "[  007]");
  EXPECT_EQ(Format("%.2d", {12345}), "12345");
  EXPECT_EQ(Format("%d", {INT64_MIN}), "-9223372036854775808");
  EXPECT_EQ(Format("%d", {UINT64_MAX}), "18446744073709551615");
  EXPECT_EQ(Format("%d", {4000000000u}), "4000000000");
  EXPECT_EQ(Format("%u", {4000000000u}), "4000000000");
  // The int is taken in 32 bits, which gives 2^32 - 1 and not 2^64 - 1.
  EXPECT_EQ(Format("%u", {-1}), "4294967295");
  EXPECT_EQ(Format("%x", {255}), "FF");
  EXPECT_EQ(Format("%.4x", {255}), "00FF");
  EXPECT_EQ(Format("%x", {-1}), "FFFFFFFF");
  EXPECT_EQ(Format("%X", {0xabcdefULL}), "ABCDEF");
  EXPECT_EQ(Format("%p", {reinterpret_cast<const void*>(0x1234)}), "0000000000001234");
}

TEST_F(FormatTest, Texts) {
  std::string owned = "owned";
  EXPECT_EQ(Format("%s", {"abc"}), "abc");
  EXPECT_EQ(Format("%s/%s", {owned, std::string_view("view")}), "owned/view");
  EXPECT_EQ(Format("%.2s", {"abc"}), "ab");
  EXPECT_EQ(Format("%.9s", {"abc"}), "abc");
  EXPECT_EQ(Format("[%5s]", {"ab"}), "[   ab]");
  EXPECT_EQ(Format("[%-5s]", {"ab"}), "[ab   ]");
  // The text is cut to "ab" first and then padded to four.
  EXPECT_EQ(Format("[%-4.2s]", {"abcdef"}), "[ab  ]");
  EXPECT_EQ(Format("[%s]", {static_cast<const char*>(nullptr)}), "[]");
  EXPECT_EQ(Format("100%% of %s%%", {"x"}), "100% of x%");
  // The pair "%%" is used up as one percent sign, so the "d" is plain text and needs no argument.
  EXPECT_EQ(Format("%%d", {}), "%d");
  EXPECT_EQ(Format("no directives", {}), "no directives");
}

TEST_F(FormatTest, StarTakesWidthAndPrecisionFromArguments) {
  EXPECT_EQ(Format("[%*d]", {5, 42}), "[   42]");
  EXPECT_EQ(Format("[%-*d]", {4, 1}), "[1   ]");
  // 2.25 is exact in binary, a true tie: away from zero gives 2.3, where half to even would give
  // 2.2.
  EXPECT_EQ(Format("%.*f", {1, 2.25}), "2.3");
  // The stars take their arguments in the order written, width 8 then precision 3, before the
  // value itself.
  EXPECT_EQ(Format("[%*.*f]", {8, 3, 3.14159}), "[   3.142]");
  EXPECT_EQ(Format("%.*s", {2, "abcdef"}), "ab");
}

struct BoundCase {
  const char* format;
  FormatArg star;  // the first argument, read by a "*"
};

// Widths and precisions are bounded the same way whether written or taken
// from "*", so a hostile number cannot make Format build a huge text.
TEST_F(FormatTest, WidthAndPrecisionAreBounded) {
  EXPECT_EQ(Format("%4096d", {1}).size(), 4096u);
  EXPECT_EQ(Format("%.*x", {4096, 1}).size(), 4096u);
  EXPECT_EQ(Format("%-*s|", {4096, "x"}).size(), 4097u);
  EXPECT_EQ(Format("[%*d]", {-5, 42}), "[42]");  // a negative "*" width is none

  const BoundCase cases[] = {
      {"%4097d", 0},
      {"%.4097d", 0},
      {"%.5000f", 0},
      {"%.99999999x", 0},
      {"%-4097s", 0},
      {"%*d", 4097},
      {"%*d", INT_MAX},
      {"%*d", INT64_MAX},
      {"%*d", UINT64_MAX},
      {"%.*d", 4097},
      {"%.*s", 1u << 31},
      {"%1:*d", 0},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.format);
    // Formats without "*" take c.star as their value. "%1:*d" starts at argument 1, so its star
    // reads 99999 and not c.star.
    EXPECT_THROW(Format(c.format, {c.star, 99999, 1}), EConvertError);
  }
  try {
    Format("%*d", {5000, 1});
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // Wrong arguments raise the same exception class, so the message is what tells a broken bound
    // from them.
    EXPECT_STREQ(e.what(), "Format '%*d' width or precision above 4096");
  }
}

TEST_F(FormatTest, IndexMovesTheArgumentPosition) {
  EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
  // After index 1 the next plain directive goes on with argument 2, not with argument 0.
  EXPECT_EQ(Format("%1:s %s", {"a", "b", "c"}), "b c");
  EXPECT_EQ(Format("%0:s%0:s%s", {"a", "b"}), "aab");
  EXPECT_EQ(Format("%1:-4d|", {0, 7}), "7   |");
}

TEST_F(FormatTest, FloatsRoundHalfAwayFromZero) {
  EXPECT_EQ(Format("%f", {3.14159}), "3.14");
  // Half to even would give 2 here, so this pins the rounding rule.
  EXPECT_EQ(Format("%.0f", {2.5}), "3");
  EXPECT_EQ(Format("%.0f", {-2.5}), "-3");
  EXPECT_EQ(Format("%.2f", {0.125}), "0.13");
  EXPECT_EQ(Format("%.2f", {2.675}), "2.67");  // the double is just below
  // A value that rounds to zero loses its minus sign.
  EXPECT_EQ(Format("%.2f", {-0.001}), "0.00");
  // Rounding carries through all the nines and adds a digit before the separator.
  EXPECT_EQ(Format("%.3f", {99.9996}), "100.000");
  EXPECT_EQ(Format("[%8.2f]", {-1.5}), "[   -1.50]");
  EXPECT_EQ(Format("%.1f", {1e20}), "100000000000000000000.0");
  EXPECT_EQ(Format("%m", {2.5}), "2.50");
  EXPECT_EQ(Format("%n", {1234567.891}), "1,234,567.89");
  // Rounding comes before grouping: 999.5 becomes 1000, which then needs a thousand separator.
  EXPECT_EQ(Format("%.0n", {999.5}), "1,000");
  EXPECT_EQ(Format("%n", {-123.0}), "-123.00");
  EXPECT_EQ(Format("%e", {1500.0}), "1.50000000000000E+003");
  // For "%e" the precision counts significant digits, the one before the separator included: three
  // digits give 1.23.
  EXPECT_EQ(Format("%.3e", {0.00012345}), "1.23E-004");
  EXPECT_EQ(Format("%.3e", {0.0}), "0.00E+000");
  EXPECT_EQ(Format("%g", {0.5}), "0.5");
  EXPECT_EQ(Format("%g", {1234.5}), "1234.5");
  EXPECT_EQ(Format("%g", {1e20}), "1E+020");
  EXPECT_EQ(Format("%f", {std::nan("")}), "NAN");
  EXPECT_EQ(Format("%f", {-std::numeric_limits<double>::infinity()}), "-INF");
}

TEST_F(FormatTest, SeparatorsComeFromTheSettings) {
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  EXPECT_EQ(Format("%.2f", {1.5}), "1,50");
  EXPECT_EQ(Format("%n", {1234.5}), "1.234,50");
  EXPECT_EQ(Format("%.2e", {1234.5}), "1,2E+003");
}

TEST_F(FormatTest, MissingOrWrongArgumentsRaise) {
  EXPECT_THROW(Format("%d", {"x"}), EConvertError);
  EXPECT_THROW(Format("%d", {1.5}), EConvertError);
  EXPECT_THROW(Format("%x", {1.5}), EConvertError);
  EXPECT_THROW(Format("%s", {1}), EConvertError);
  EXPECT_THROW(Format("%s", {1.5}), EConvertError);
  // An integer argument is not converted for a float directive, just as "%d" refuses 1.5 above.
  EXPECT_THROW(Format("%f", {1}), EConvertError);
  EXPECT_THROW(Format("%n", {"1"}), EConvertError);
  EXPECT_THROW(Format("%p", {1}), EConvertError);
  EXPECT_THROW(Format("%d", {}), EConvertError);
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
  // Indexes count from 0, so with two arguments index 2 is already past the end.
  EXPECT_THROW(Format("%2:d", {1, 2}), EConvertError);
  EXPECT_THROW(Format("%*d", {"x", 1}), EConvertError);
  EXPECT_THROW(Format("%k", {1}), EConvertError);
  EXPECT_THROW(Format("abc%", {}), EConvertError);
  // The text ends before a conversion letter follows the width.
  EXPECT_THROW(Format("%5", {1}), EConvertError);
}

TEST_F(FormatTest, ErrorNamesTheWholeFormat) {
  try {
    Format("id=%d", {"x"});
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format 'id=%d' invalid or incompatible with argument");
  }
}

}  // namespace
}  // namespace vcl
