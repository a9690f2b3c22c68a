// COM's texts: UTF-8 and UTF-16, BSTR, GUIDs, HRESULT texts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/com/com_bstr.h"
#include "platform/com/com_guid.h"
#include "platform/com/com_utf16.h"

namespace {

using plat::GUID;

// Each text goes to UTF-16 and back and must return byte for byte. The samples use UTF-8 sequences
// of one to four bytes, so both directions handle each encoded length, and the empty string must
// give an empty string.
TEST(ComTextTest, Utf8AndUtf16RoundTrip) {
  const std::string texts[] = {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC 12", "\xF0\x9F\x92\xB3 card",
                               std::string("a\0b", 3)};
  for (const std::string& text : texts) {
    EXPECT_EQ(plat::Utf8FromUtf16(plat::Utf16FromUtf8(text)), text) << text;
  }
  // U+1F4B3 lies above U+FFFF: less 0x10000 it is 0xF4B3, whose upper ten bits give the unit D83D
  // and lower ten bits DCB3.
  EXPECT_EQ(plat::Utf16FromUtf8("\xF0\x9F\x92\xB3"), u"\U0001F4B3");  // a surrogate pair
}

// Each maximal ill-formed part becomes one U+FFFD; what follows survives.
TEST(ComTextTest, IllFormedTextBecomesReplacementCharacters) {
  // The number of replacements depends on how far the bytes are a valid start. E2 82 could still
  // become a character, so the two count as one part. ED may not be followed by A0, nor F4 by 90,
  // so there the lead byte is one part and each byte after it another: three and four
  // replacements.
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80x", u"\uFFFDx"},                      // a stray continuation byte
      {"\xC0\x80", u"\uFFFD\uFFFD"},              // an overlong NUL
      {"\xE2\x82", u"\uFFFD"},                    // cut short at the end
      {"\xE2\x82x", u"\uFFFDx"},                  // cut short before a character
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
  // The bytes EF BF BD are U+FFFD in UTF-8, so both directions mark bad input with the same
  // character.
  EXPECT_EQ(plat::Utf8FromUtf16(u"a\xD800z"), "a\xEF\xBF\xBDz");   // a lone high surrogate
  EXPECT_EQ(plat::Utf8FromUtf16(u"\xDC00"), "\xEF\xBF\xBD");       // a lone low surrogate
}

TEST(ComTextTest, BstrCarriesItsLengthAndMayHoldNuls) {
  plat::BSTR text = plat::SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(plat::SysStringLen(text), 3u);
  uint32_t bytes = 0;
  // The length sits in the four bytes before the first character and counts bytes, not characters:
  // three UTF-16 units make 6.
  std::memcpy(&bytes, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(bytes, 6u);
  // The terminator stands after the counted characters and is not part of the length, so index 3
  // may be read.
  EXPECT_EQ(text[3], u'\0');
  EXPECT_EQ(plat::Utf8FromBstr(text), std::string("a\0b", 3));
  plat::SysFreeString(text);

  // A null BSTR stands for the empty string: its length is 0, its text is empty, and freeing it
  // does nothing.
  EXPECT_EQ(plat::SysAllocString(nullptr), nullptr);
  EXPECT_EQ(plat::SysStringLen(nullptr), 0u);
  EXPECT_EQ(plat::Utf8FromBstr(nullptr), "");
  plat::SysFreeString(nullptr);

  const plat::ComBstr owner("K\xC3\xB8ru");
  plat::ComBstr copy = owner;
  // A copy needs a string of its own, or both owners would free the same one.
  EXPECT_NE(copy.Get(), owner.Get());
  EXPECT_EQ(copy.Utf8(), "K\xC3\xB8ru");
  // The length is in UTF-16 units: the text takes five bytes in UTF-8, but only four units.
  EXPECT_EQ(copy.Length(), 4u);
  const plat::ComBstr moved = std::move(copy);
  // The source gives its string up, which leaves a single owner to free it.
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(moved.View(), u"K\u00F8ru");
}

TEST(ComTextTest, GuidTextRoundTrips) {
  const GUID guid = {0x2B2D8361, 0xF53A, 0x4F05, {0xBF, 0x61, 0x07, 0x23, 0xC4, 0x8A, 0x3F, 0x8A}};
  EXPECT_EQ(plat::GuidToString(guid), "{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}");
  GUID read{};
  // Lower-case digits are read too, although the text is written in upper case.
  EXPECT_EQ(plat::CLSIDFromString("{2b2d8361-f53a-4f05-bf61-0723c48a3f8a}", &read), plat::S_OK);
  EXPECT_EQ(read, guid);
  // The variable still holds the GUID read before, so the comparison below shows that the zeros
  // were really stored.
  EXPECT_EQ(plat::CLSIDFromString("{00000000-0000-0000-0000-000000000000}", &read), plat::S_OK);
  EXPECT_EQ(read, plat::IID_NULL);
}

TEST(ComTextTest, OnlyTheBracedFormIsAGuid) {
  // Apart from the empty text and the class name at the end, each text breaks the form in one way:
  // no braces, a digit too few or too many, a wrong separator, a letter that is no hex digit, a
  // blank outside, round brackets, or a sign that a lenient number parser would accept.
  for (const char* text : {"", "00000000-0000-0000-0000-000000000000", "{00000000-0000-0000-0000-00000000000}",
                           "{00000000-0000-0000-0000-0000000000000}", "{00000000-0000-0000-0000_000000000000}",
                           "{0000000G-0000-0000-0000-000000000000}", " {00000000-0000-0000-0000-000000000000}",
                           "{00000000-0000-0000-0000-000000000000} ", "(00000000-0000-0000-0000-000000000000)",
                           "{+0000000-0000-0000-0000-000000000000}", "koruclient.KORUTransaction"}) {
    // Starts out non-zero, so that finding IID_NULL afterwards proves that a failed read clears
    // the result.
    GUID read = {1, 2, 3, {4}};
    EXPECT_EQ(plat::CLSIDFromString(text, &read), plat::CO_E_CLASSSTRING) << text;
    EXPECT_EQ(read, plat::IID_NULL) << text;
  }
}

TEST(ComTextTest, NewGuidsAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    GUID guid{};
    ASSERT_EQ(plat::CoCreateGuid(&guid), plat::S_OK);
    // The top four bits of Data3 hold the version, 4 for random. The top two bits of Data4[0] must
    // be binary 10, the variant, which is why the mask 0xC0 has to leave 0x80.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    seen.insert(plat::GuidToString(guid));
  }
  // The set drops duplicates, so 200 entries mean that no two of the GUIDs were equal.
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(plat::CoCreateGuid(nullptr), plat::E_POINTER);
}

TEST(ComTextTest, HresultTexts) {
  EXPECT_EQ(plat::ComErrorMessage(plat::REGDB_E_CLASSNOTREG), "Class not registered");
  EXPECT_EQ(plat::ComErrorMessage(plat::E_UNEXPECTED), "Catastrophic failure");
  EXPECT_EQ(plat::ComErrorMessage(plat::HRESULT_FROM_WIN32(126)), "The specified module could not be found.");
  // A code without a known text gives an empty string, not a made-up message.
  EXPECT_EQ(plat::ComErrorMessage(static_cast<plat::HRESULT>(0x8BADF00Du)), "");
}

}  // namespace
