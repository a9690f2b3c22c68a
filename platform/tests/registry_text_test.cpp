/*
 * Checks how registry values are turned into text and back: strict parsing of numbers and hex
 * bytes, display formatting chosen by value type, and the escaping that keeps a string on one
 * line. Most checks run from tables, so a new rule is usually one more row. The escape test also
 * feeds Escape's output to Unescape, so the two must change together.
 */
#include "platform/registry_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"

namespace plat::regtext {
namespace {

TEST(RegistryText, DwordsAreDecimalOrHexAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0", true, 0},           {"4294967295", true, 0xFFFFFFFF}, {"0xFFFFFFFF", true, 0xFFFFFFFF},
      {"0X1a", true, 26},       {"010", true, 10},  // decimal, not octal
      {"0x0", true, 0},         {"4294967296", false, 0},         {"0x100000000", false, 0},
      {"-1", false, 0},         {"+1", false, 0},                 {" 1", false, 0},
      {"1 ", false, 0},         {"", false, 0},                   {"0x", false, 0},
      {"1a", false, 0},         {"99999999999999999999999", false, 0},
  };
  // The value is compared only after a successful parse; what a refused text leaves in it is not
  // fixed here.
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ParseDword(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(RegistryText, BinaryIsHexPairs) {
  const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x10};
  for (const char* text : {"00 ff 10", "00ff10", "00:FF:10", "00,ff,10", " 00  ff 10 "}) {
    std::vector<uint8_t> parsed;
    EXPECT_TRUE(ParseBinary(text, &parsed)) << text;
    EXPECT_EQ(parsed, bytes) << text;
  }
  // Starts with one byte in it, so the check proves that the parser clears the caller's vector
  // instead of appending to it.
  std::vector<uint8_t> parsed = {1};
  EXPECT_TRUE(ParseBinary("", &parsed));
  EXPECT_TRUE(parsed.empty());
  for (const char* text : {"0 0", "abc", "0g", "00 f", "0x00", "00;ff"}) {
    EXPECT_FALSE(ParseBinary(text, &parsed)) << text;
  }
  EXPECT_EQ(FormatValue(REG_BINARY, bytes, false), "00 ff 10");
  // The bytes are little-endian and the result unsigned: 1 + 0x80 * 2^24 = 2147483649.
  EXPECT_EQ(FormatValue(REG_DWORD, {1, 0, 0, 0x80}, false), "2147483649");
  EXPECT_EQ(FormatValue(REG_DWORD, {1, 0}, false), "01 00");  // not a real DWORD
}

TEST(RegistryText, TheEscapedFormIsOneLineAndReadsBack) {
  // The raw text is a std::string because one row holds a NUL; its length of 10 is given, or the
  // literal would end after "nul".
  struct Case {
    std::string raw;
    const char* escaped;
  } cases[] = {
      {"C:\\asa\\", "C:\\\\asa\\\\"},
      {"one\ntwo\r\n", "one\\ntwo\\r\\n"},
      {"a\tb", "a\\tb"},
      {std::string("nul\0bell\a\x7f", 10), "nul\\x00bell\\x07\\x7f"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escape(c.raw), c.escaped);
    std::string back;
    EXPECT_TRUE(Unescape(c.escaped, &back)) << c.escaped;
    EXPECT_EQ(back, c.raw);
  }
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::string back;
  ASSERT_TRUE(Unescape(Escape(every_byte), &back));
  EXPECT_EQ(back, every_byte);
  EXPECT_EQ(Escape(every_byte).find_first_of("\n\r\t"), std::string::npos);

  EXPECT_TRUE(Unescape("\\x7F", &back));
  EXPECT_EQ(back, "\x7f");
  for (const char* bad : {"\\", "end\\", "\\q", "\\x", "\\x1", "\\xg0", "\\N"}) {
    EXPECT_FALSE(Unescape(bad, &back)) << bad;
  }
  const std::vector<uint8_t> text = {'a', '\n', 'b', 0};
  // The terminating zero byte is not shown, and the last argument decides whether the newline
  // comes out escaped.
  EXPECT_EQ(FormatValue(REG_SZ, text, true), "a\\nb");
  EXPECT_EQ(FormatValue(REG_EXPAND_SZ, text, false), "a\nb");
}

}  // namespace
}  // namespace plat::regtext
