/*
 * Checks the text rules for outgoing mail: which envelope addresses may enter a command, how a
 * body is made ready for DATA, and how header values and dates are written.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/SmtpText.h"

namespace {

TEST(SmtpText, AddressesThatCouldBreakACommandAreRefused) {
  for (const char* good : {"a@example.com", "first.last+tag@sub.example.org", ""})
    EXPECT_TRUE(net::IsSafeEnvelopeAddress(good)) << good;
  for (const char* bad : {"a b@x", "a@x\r\nRCPT TO:<evil@x>", "a@x\n", "a@x\r", "<a@x>",
                          "a@x>", "a\t@x", "a@x\x7F"})
    EXPECT_FALSE(net::IsSafeEnvelopeAddress(bad)) << bad;
  // The explicit length keeps the NUL inside the string; without it the address would end at
  // "a@x".
  EXPECT_FALSE(net::IsSafeEnvelopeAddress(std::string("a@x\0y", 5)));
}

// A missing final line break is added, except to an empty body. CR, LF and CR LF each count as one
// break, and a dot is doubled only at the start of a line.
TEST(SmtpText, BodyGetsCrLfLineEndsAndDotStuffing) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"one line", "one line\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\rb\r\n", "a\r\nb\r\n"},
      {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
      {".", "..\r\n"},
      {".start\n..two\nmid.dle\n.", "..start\r\n...two\r\nmid.dle\r\n..\r\n"},
      {"x\r\n.\r\n", "x\r\n..\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::PrepareDataBody(c.in), c.out) << c.in;
}

TEST(SmtpText, HeaderValuesLoseLineBreaks) {
  EXPECT_EQ(net::StripLineBreaks("Hi\r\nBcc: evil@x\n\r"), "HiBcc: evil@x");
}

TEST(SmtpText, DateIsRfc5322InUtc) {
  auto when = std::chrono::system_clock::from_time_t(1734409620);
  EXPECT_EQ(net::FormatMailDate(when), "Tue, 17 Dec 2024 04:27:00 +0000");
}

}  // namespace
