// The reply reader without a connection: where a reply ends, what it
// refuses, and what an EHLO reply announces.
#include "net/SmtpReply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/SecretMask.h"
#include "testing/ParamName.h"
#include "vcl/Exception.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// `lines` must hold at least one entry, since the test takes its last one, and the entries carry
// no CR LF.
struct ReplyCase {
  std::string name;
  std::vector<std::string> lines;
  int code;           // of the complete reply; 0 when the last line fails
  std::string error;  // what() of the failure
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class SmtpReplyLines : public testing::TestWithParam<ReplyCase> {};

// Feeds the lines; all but the last must continue the reply.
TEST_P(SmtpReplyLines, EndOrFailAtTheLastLine) {
  const ReplyCase& rc = GetParam();
  net::SmtpReplyReader reader;
  // Add returns true once a reply is complete, so every line before the last must give false.
  // Writing i + 1 < size avoids the unsigned wrap-around of size - 1.
  for (size_t i = 0; i + 1 < rc.lines.size(); ++i) ASSERT_FALSE(reader.Add(rc.lines[i]));
  if (rc.code == 0) {
    try {
      reader.Add(rc.lines.back());
      ADD_FAILURE() << "the last line was taken";
    } catch (const net::ESmtpReplyError& e) {
      EXPECT_EQ(e.what(), rc.error);
    }
    // The refused line is not kept: CodeChanges leaves one line in the reply, HundredAndOneLines
    // leaves 100.
    EXPECT_EQ(reader.reply().lines.size(), rc.lines.size() - 1);
    return;
  }
  EXPECT_TRUE(reader.Add(rc.lines.back()));
  EXPECT_EQ(reader.reply().code, rc.code);
  // Lines are stored whole, with code and separator; Text() takes those off later.
  EXPECT_EQ(reader.reply().lines, rc.lines);
}

// Gives count + 1 lines, so a count of 99 makes a reply of 100.
std::vector<std::string> Repeated(const std::string& line, size_t count, const std::string& last) {
  std::vector<std::string> lines(count, line);
  lines.push_back(last);
  return lines;
}

// Holds 4092 characters; only with a four-character prefix such as "250 " does a line reach 4096
// bytes.
const std::string k4096(4096 - 4, 'x');

// The cases stand in pairs on both sides of each bound. SixteenLongLines has 15 + 1 lines of 4096
// bytes, exactly 65536, and is accepted, so line ends do not count. OneByteOver64KiB puts "250 "
// after 16 such lines, which makes 65540. A code that changes within a reply is reported with the
// first code as well.
INSTANTIATE_TEST_SUITE_P(
    Lines, SmtpReplyLines,
    testing::Values(
        ReplyCase{"OneLine", {"250 ok"}, 250, ""},
        ReplyCase{"BareCode", {"250"}, 250, ""},
        ReplyCase{"BareCodeEndsContinuation", {"250-a", "250-b", "250"}, 250, ""},
        ReplyCase{"BareContinuation", {"250-", "250 x"}, 250, ""},
        ReplyCase{"HundredLines", Repeated("250-x", 99, "250 x"), 250, ""},
        ReplyCase{"LineOf4096Bytes", {"220 " + k4096}, 220, ""},
        ReplyCase{"SixteenLongLines", Repeated("250-" + k4096, 15, "250 " + k4096), 250, ""},
        ReplyCase{"Empty", {""}, 0, "Invalid reply from the server: "},
        ReplyCase{"TwoCharacters", {"25"}, 0, "Invalid reply from the server: 25"},
        ReplyCase{"Letter", {"2O0 ok"}, 0, "Invalid reply from the server: 2O0 ok"},
        ReplyCase{"SignedCode", {"-50 ok"}, 0, "Invalid reply from the server: -50 ok"},
        ReplyCase{"FourDigits", {"2500"}, 0, "Invalid reply from the server: 2500"},
        ReplyCase{"TabSeparator", {"250\tok"}, 0, "Invalid reply from the server: 250\tok"},
        ReplyCase{"CodeChanges", {"250-a", "550 b"}, 0,
                  "Invalid reply from the server: 550 b (the reply began with code 250)"},
        ReplyCase{"LineOf4097Bytes", {"220 " + k4096 + "x"}, 0,
                  "Reply line too long (more than 4096 bytes)"},
        ReplyCase{"HundredAndOneLines", Repeated("250-x", 100, "250 x"), 0,
                  "Reply too long (more than 100 lines)"},
        ReplyCase{"OneByteOver64KiB", Repeated("250-" + k4096, 16, "250 "), 0,
                  "Reply too long (more than 65536 bytes)"}),
    testing_gw::ParamName());

// A line after the end is the caller's mistake and not the server's, so it raises a failed
// assertion instead of ESmtpReplyError.
TEST(SmtpReplyReader, TakesNoLineAfterTheEnd) {
  net::SmtpReplyReader reader;
  ASSERT_TRUE(reader.Add("250 ok"));
  EXPECT_THROW(reader.Add("250 more"), vcl::EAssertionFailed);
}

// Builds a reply without the reader, so it can also hold sequences the reader would never collect,
// such as a bare "250" in the middle.
net::SmtpReply Reply(std::vector<std::string> lines) {
  net::SmtpReply reply;
  reply.code = 250;
  reply.lines = std::move(lines);
  return reply;
}

TEST(SmtpEhloExtensions, ReadFromTheLinesAfterTheFirst) {
  // The first line is the server's greeting; if it were read, PLAIN would head the list. The rest
  // shows that keywords match in any case, that mechanisms come out in capitals in the order
  // announced, that "AUTH=PLAIN" counts like "AUTH PLAIN", and that lines without text are
  // skipped.
  net::SmtpExtensions e = net::ReadEhloExtensions(
      Reply({"250-STARTTLS AUTH PLAIN", "250-auth login cram-md5", "250-AUTH=PLAIN", "250-",
             "250", "250-SIZE 1000", "250 starttls"}));
  EXPECT_TRUE(e.starttls);
  EXPECT_THAT(e.auth_mechanisms, ElementsAre("LOGIN", "CRAM-MD5", "PLAIN"));

  e = net::ReadEhloExtensions(Reply({"250"}));
  EXPECT_FALSE(e.starttls);
  EXPECT_THAT(e.auth_mechanisms, IsEmpty());
  // Text(i) is line i without its code and separator. An index past the end gives an empty string.
  EXPECT_EQ(Reply({"250 a"}).Text(0), "a");
  EXPECT_EQ(Reply({"250 a"}).Text(1), "");
  EXPECT_EQ(Reply({"250-"}).Text(0), "");
}

// The mask has eight asterisks whatever it hides, so it does not give away the length. Matches
// that overlap or touch become one mask: in "abcde" the secrets cover characters 0 to 2 and 2 to
// 4, together the whole text. Replacing them one after the other would leave "de". An empty secret
// masks nothing.
TEST(SecretMask, CoversEveryOccurrenceEvenWhereSecretsOverlap) {
  struct {
    const char* text;
    std::vector<std::string> secrets;
    const char* masked;
  } cases[] = {
      {"no secret here", {"pw"}, "no secret here"},
      {"pw and pw", {"pw", ""}, "******** and ********"},
      {"abcde", {"abc", "cde"}, "********"},  // one stretch, no "de" left over
      {"aaaa b", {"aa"}, "******** b"},
      {"xpwpwx", {"pw"}, "x********x"},
      {"Zm9v Zm9v=", {"Zm9v=", "Zm9v"}, "******** ********"},
      {"", {"pw"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(net::MaskSecrets(c.text, c.secrets), c.masked) << c.text;
}

}  // namespace
