/*
 * Checks the masking of card numbers, security codes, passwords and tokens in request and answer
 * texts. StripCardInfo takes a text and returns a masked copy; the tests compare whole strings, so
 * a change to anything around the masked values fails too. One test covers single patterns, one a
 * complete request where several meet, and one very long texts where repeated searching would be
 * slow.
 */
#include "koruclient/core/StripCardInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace koruclient {
namespace {

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  // Reserving once avoids regrowing the string over hundreds of thousands of appends.
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(StripCardInfoTest, EachStepMasksItsCardDataOrSecret) {
  // Some masks have a fixed width. A 16-digit PAN keeps six digits, gets eight x and keeps the
  // last two, but the 10-digit 4111111234 also gets eight x and so grows to 14 characters. The
  // later step for other lengths keeps the size instead: 13 digits become six digits and seven x,
  // and blanks or dashes stay in place. Passwords and CSCs get a fixed mask that does not reveal
  // their length.
  const struct {
    const char* what;
    std::string text;
    std::string masked;
  } cases[] = {
      {"PAN of 16", "<PAN>4111111111111111</PAN>", "<PAN>411111xxxxxxxx11</PAN>"},
      {"CardNumber of 16", "<CardNumber>5500005555555559</CardNumber>",
       "<CardNumber>550000xxxxxxxx59</CardNumber>"},
      {"both in one request", "<CardNumber>4111111111111111</CardNumber>\r\n<PAN>4111111111111111</PAN>",
       "<CardNumber>411111xxxxxxxx11</CardNumber>\r\n<PAN>411111xxxxxxxx11</PAN>"},
      {"name and value pair", "CardNumber</Name><Value1>4111111234</Value1>",
       "CardNumber</Name><Value1>411111xxxxxxxx</Value1>"},
      {"CardNum", "<CardNum>411111123</CardNum>", "<CardNum>411111xxxxxxxx</CardNum>"},
      {"unit separated", "a\x1F" "41111111111111119", "a\x1F" "411111xxxxxxxx119"},
      {"Password element", "<Password>s3cret</Password>", "<Password>xxxxxx</Password>"},
      {"Password across lines", "<Password>s3\r\ncret</Password>", "<Password>xxxxxx</Password>"},
      {"CSC", "<CSC>1234</CSC>", "<CSC>xxx</CSC>"},
      {"CSC across lines", "<CSC>1\n2</CSC>", "<CSC>xxx</CSC>"},
      {"file separated code", "\x1c" "123\x1f" "12\x1f" "34\x1c", "\x1c" "xxx\x1f" "12\x1f" "34\x1c"},
      {"Password= in a connection text", "Server=x;Password=hunter2;User=y",
       "Server=x;Password=xxxxxxxx;User=y"},
      {"Password without =", "Passwordabc;", "Passwordxxxxxxxx;"},
      // Tenth step: what the patterns leave showing more than eight digits.
      {"PAN of 13", "<PAN>4000000000006</PAN>", "<PAN>400000xxxxxxx</PAN>"},
      {"CardNumber of 13", "<CardNumber>4000000000006</CardNumber>", "<CardNumber>400000xxxxxxx</CardNumber>"},
      {"PAN of 19", "<PAN>4000000000000000006</PAN>", "<PAN>400000xxxxxxxxxxxxx</PAN>"},
      {"PAN with blanks", "<PAN>4111 1111 1111 1111</PAN>", "<PAN>4111 11xx xxxx xxxx</PAN>"},
      {"CardNumber with dashes", "<CardNumber>4111-1111-1111-1111</CardNumber>",
       "<CardNumber>4111-11xx-xxxx-xxxx</CardNumber>"},
      {"CardNum of 20", "<CardNum>41111111111111111111</CardNum>",
       "<CardNum>411111xxxxxxxxxxxxxx</CardNum>"},
      {"PAN cut short", "<PAN>4111 1111 1111", "<PAN>4111 11xx xxxx"},
      {"eight digits stay", "<PAN>12345678</PAN>", "<PAN>12345678</PAN>"},
      {"Token", "<Token>ABCDEFGH1234</Token>", "<Token>xxxxxxxx1234</Token>"},
      {"short Token", "<Token>1234</Token>", "<Token>1234</Token>"},
      {"nothing to mask", "<Amount>12.50</Amount>", "<Amount>12.50</Amount>"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripCardInfo(c.text), c.masked) << c.what;
}

TEST(StripCardInfoTest, RequestShowsNoSecretButKeepsItsShape) {
  // The password contains semicolons, so the element has to be masked as a whole before the looser
  // pattern that runs from "Password" to a semicolon could cut it in two. In the holder's name no
  // semicolon follows "Password=me" on that line, so that pattern does not apply.
  const std::string request =
      "<Authorise xmlns=\"ns\">\r\n<Username>merchant</Username>\r\n<Password>p&amp;ss;word</Password>\r\n"
      "<PSPID>77</PSPID>\r\n<PAN>4111111111111111</PAN>\r\n<CSC>123</CSC>\r\n"
      "<CardHolderName>A;Password=me</CardHolderName>\r\n</Authorise>\r\n";
  EXPECT_EQ(StripCardInfo(request),
            "<Authorise xmlns=\"ns\">\r\n<Username>merchant</Username>\r\n<Password>xxxxxx</Password>\r\n"
            "<PSPID>77</PSPID>\r\n<PAN>411111xxxxxxxx11</PAN>\r\n<CSC>xxx</CSC>\r\n"
            "<CardHolderName>A;Password=me</CardHolderName>\r\n</Authorise>\r\n");
}

// Answers come from outside: texts built so that a search from every start
// position would run to the end of the text must still be masked at once
// (a hang here ends the test run by its time-out).
TEST(StripCardInfoTest, HostileTextsAreMaskedInLinearTime) {
  const size_t n = 200000;
  // One match runs from the first "Password" to the semicolon, so all the repetitions collapse
  // into a single mask.
  EXPECT_EQ(StripCardInfo(Repeat("Password", n) + ";"), "Passwordxxxxxxxx;");
  // The line break before the semicolon stops the match, so nothing changes.
  const std::string no_semicolon = Repeat("Password", n) + "\n;";
  EXPECT_EQ(StripCardInfo(no_semicolon), no_semicolon);
  // The closing tag stands before the openings, so none of them has an end to pair with.
  const std::string unclosed = "</Password>" + Repeat("<Password>", n);
  EXPECT_EQ(StripCardInfo(unclosed), unclosed);
  EXPECT_EQ(StripCardInfo(Repeat("<Password>", n) + "</Password>"), "<Password>xxxxxx</Password>");
  const std::string csc = "</CSC>" + Repeat("<CSC>1", n);
  EXPECT_EQ(StripCardInfo(csc), csc);
  const std::string pans = Repeat("<PAN>", n);
  EXPECT_EQ(StripCardInfo(pans), pans);
  const std::string digits = "<PAN>" + std::string(n, '7');
  const std::string masked = StripCardInfo(digits);
  ASSERT_EQ(masked.size(), digits.size());
  // Five characters of tag and six digits make 11; from there on no digit may show.
  EXPECT_EQ(masked.substr(0, 11), "<PAN>777777");
  EXPECT_EQ(masked.find_first_of('7', 11), std::string::npos);
}

}  // namespace
}  // namespace koruclient
