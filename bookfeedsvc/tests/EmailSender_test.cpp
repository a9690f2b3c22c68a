// Alert mails: the collected text, its copy in "email", and the mail as an
// SMTP server on 127.0.0.1 receives it.
#include "bookfeedsvc/EmailSender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookfeedsvc/tests/BookfeedTest.h"
#include "net/QuotedPrintable.h"

namespace bookfeed_test {
namespace {

// The tests feed the shared AlertEmail object through AddAlert and SendCollected, then compare
// what is left in three places: the collected text, the files in the "email" folder and the mails
// recorded by an SMTP sink. Server port and recipients come from settings made with SetString,
// except in the long-body test, which hands host, port and addresses straight to SendAlertMail.
// The name of a copy is known in advance because its stamp comes from the fixture's clock, which
// stands still until a test advances it.
constexpr char kCopy[] = "2024_03_05_07_08_09__email.txt";

// The body of a mail as received: what follows the header.
std::string BodyOf(const testing_gw::SmtpSinkMail& mail) { return mail.data.substr(mail.data.find("\r\n\r\n") + 4); }
// Keeps the first line end of the blank line, so the last header line still ends in CR LF and can
// be searched for like the others.
std::string HeaderOf(const testing_gw::SmtpSinkMail& mail) { return mail.data.substr(0, mail.data.find("\r\n\r\n") + 2); }

using AlertEmailTest = BookfeedTest;

TEST_F(AlertEmailTest, AlertsAreStampedTitledAndSeparated) {
  AlertEmail->AddAlert("first\r\ntext", "T");
  // 61 seconds turn 07:08:09 into 07:09:10, so the second stamp shows that each alert takes the
  // time of its own AddAlert call.
  clocks_.Advance(61000);
  AlertEmail->AddAlert("second", "");
  // Without a title the "----" line is left out as well, and the text follows the stamp directly.
  // The separator stands between two alerts, with none after the last.
  EXPECT_EQ(AlertEmail->Collected(),
            "2024.03.05 07:08:09\r\nT\r\n----\r\nfirst\r\ntext"
            "\r\n\r\n=============================================\r\n"
            "2024.03.05 07:09:10\r\nsecond");
}

TEST_F(AlertEmailTest, NothingCollectedSendsNothing) {
  log_.Clear();
  // An empty collection counts as success: there is no copy and no log line, so a caller may call
  // this whether or not anything was added.
  EXPECT_TRUE(AlertEmail->SendCollected());
  EXPECT_TRUE(log_.lines().empty()) << log_.text();
  EXPECT_TRUE(FilesIn("email").empty());
}

TEST_F(AlertEmailTest, TheCollectionGoesOutAsOneQuotedPrintableMailAfterItsCopy) {
  // Mixes both separators, a comma with a blank after it and a bare semicolon; the log line below
  // shows the three addresses split, trimmed and joined again with ", ".
  SetString("MailAlertAddr", "a@example.test, b@example.test;c@example.test");
  // Holds what the encoding has to change: a line end, an "=" and the two UTF-8 bytes of an
  // accented letter.
  const std::string text = "Unable to open ADO connection to Dorvik database\r\nQuiting = 100% caf\xC3\xA9";
  AlertEmail->AddAlert(text, "");
  AlertEmail->AddAlert("Invalid Action: \"Q\"", "Invalid Job Action");
  // Taken before the send, because a successful send empties the collection.
  const std::string collected = AlertEmail->Collected();

  EXPECT_TRUE(AlertEmail->SendCollected());
  EXPECT_TRUE(AlertEmail->Collected().empty());
  EXPECT_EQ(FilesIn("email"), std::vector<std::string>{kCopy});
  EXPECT_EQ(FileBeside(std::string("email/") + kCopy), collected);
  EXPECT_TRUE(log_.Has("Sending collected alert emails"));
  EXPECT_TRUE(log_.Has("Recipients: a@example.test, b@example.test, c@example.test"));
  EXPECT_TRUE(log_.Has("Alert email sent successfully"));

  ASSERT_TRUE(sink_.WaitForSessions(1));
  const testing_gw::SmtpSinkSession session = sink_.Sessions()[0];
  EXPECT_EQ(session.helo_name, "gw01");
  EXPECT_TRUE(session.quit);
  ASSERT_EQ(session.mails.size(), 1u);
  const testing_gw::SmtpSinkMail& mail = session.mails[0];
  EXPECT_EQ(mail.from, "gateway@example.test");
  // The envelope names all three recipients although the To header names one, so delivery depends
  // on this list and not on the header.
  EXPECT_EQ(mail.rcpts, (std::vector<std::string>{"a@example.test", "b@example.test", "c@example.test"}));
  const std::string header = HeaderOf(mail);
  EXPECT_NE(header.find("\r\nTo: a@example.test\r\n"), std::string::npos) << header;  // the first only
  EXPECT_NE(header.find("From: gateway@example.test\r\n"), std::string::npos) << header;
  EXPECT_NE(header.find("Subject: Kesto to Dorvik gateway error report\r\n"), std::string::npos) << header;
  EXPECT_NE(header.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos) << header;
  EXPECT_NE(header.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << header;
  // One encoded text whose line ends travel as =0D=0A, cut into lines by
  // soft breaks only.
  const std::string body = BodyOf(mail);
  // The last two characters are the line end that closes the mail data. They are not part of the
  // collected text and are dropped before decoding.
  EXPECT_EQ(net::QuotedPrintableDecode(body.substr(0, body.size() - 2)), collected);
  EXPECT_NE(body.find("=0D=0A"), std::string::npos) << body;
  size_t start = 0;
  for (size_t end; (end = body.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = body.substr(start, end - start);
    // 76 characters is the limit quoted-printable sets for an encoded line, the "=" of a soft
    // break included.
    EXPECT_LE(line.size(), 76u) << line;
    // False only for the last line, whose CR LF ends the body; every line before it must end in a
    // soft break.
    if (end + 2 < body.size()) {
      EXPECT_EQ(line.back(), '=') << line;
    }
    for (char ch : line) EXPECT_TRUE(ch >= ' ' && ch <= '~') << line;
  }
}

TEST_F(AlertEmailTest, AMailThatCannotGoOutKeepsItsCopy) {
  // The first address text consists of separators and blanks, so no recipient is left after
  // splitting. The second has a recipient, but the server answers the mail data with 554.
  struct Case {
    const char* what;
    std::string addresses;
    int data_reply;
    const char* line;  // logged before the failure line
  } cases[] = {
      {"no address", " ,; ", 250, "ERROR: no email address"},
      {"a refused mail", "ops@example.test", 554, "SmtpClient error: \"554 5.7.1 refused\""},
  };
  int copies = 0;
  // Each case gets its own sink and port, so session 0 always belongs to the case being checked.
  for (const Case& c : cases) {
    testing_gw::SmtpSinkOptions options;
    options.data_reply_code = c.data_reply;
    options.data_reply_text = "5.7.1 refused";
    testing_gw::SmtpSink sink(options);
    SetString("MailPort", sink.PortText());
    SetString("MailAlertAddr", c.addresses);
    log_.Clear();
    AlertEmail->AddAlert("ERROR: Failed to get jobs", "");
    EXPECT_FALSE(AlertEmail->SendCollected()) << c.what;
    EXPECT_TRUE(AlertEmail->Collected().empty()) << c.what;  // not retried
    EXPECT_TRUE(log_.Has(c.line)) << c.what << "\n" << log_.text();
    // Within one second, so the second copy takes the first free name.
    const std::string copy = copies++ == 0 ? kCopy : "2024_03_05_07_08_09__email_000.txt";
    EXPECT_TRUE(log_.Has("ERROR: Alert email could bot be sent, message stored in file \"" + tmp_.File("gw/email/") +
                         copy + "\""))
        << c.what << "\n" << log_.text();
    // Even the case without an address reaches the server: a session is opened and ended with
    // QUIT, but no mail is recorded in it.
    ASSERT_TRUE(sink.WaitForSessions(1)) << c.what;
    EXPECT_TRUE(sink.Sessions()[0].mails.empty()) << c.what;
    EXPECT_TRUE(sink.Sessions()[0].quit) << c.what;
  }
  EXPECT_EQ(FilesIn("email"), (std::vector<std::string>{kCopy, "2024_03_05_07_08_09__email_000.txt"}));
}

// A mail server that cannot be reached fails nothing but the mail: the
// alerts stay collected and go out with the next one.
TEST_F(AlertEmailTest, AnUnreachableServerKeepsTheAlertsForTheNextMail) {
  // Started only to obtain a port number, then stopped so that nothing listens there when the mail
  // is sent.
  testing_gw::SmtpSink gone;
  SetString("MailPort", gone.PortText());
  gone.Stop();
  AlertEmail->AddAlert("first", "");
  EXPECT_FALSE(AlertEmail->SendCollected());
  EXPECT_TRUE(log_.Contains(" Exception \"ESmtpError\" ("));
  EXPECT_TRUE(log_.Has("ERROR: Alert email could bot be sent, message stored in file \"" + tmp_.File("gw/email/") +
                       kCopy + "\""));
  // Unlike a refused mail, which is dropped from the collection, a failed connection leaves the
  // text in place.
  EXPECT_NE(AlertEmail->Collected().find("first"), std::string::npos);

  SetString("MailPort", sink_.PortText());
  AlertEmail->AddAlert("second", "");
  EXPECT_TRUE(AlertEmail->SendCollected());
  ASSERT_TRUE(sink_.WaitForSessions(1));
  const std::string body = net::QuotedPrintableDecode(BodyOf(sink_.Sessions()[0].mails.at(0)));
  EXPECT_NE(body.find("first"), std::string::npos);
  EXPECT_NE(body.find("second"), std::string::npos);
  // One copy from the failed attempt and one from the successful one; the text of the first alert
  // is in both.
  EXPECT_EQ(FilesIn("email").size(), 2u);
}

// 76 characters fill a line exactly and need no break. With 77, the "=" takes the last place of
// the first line, which leaves 75 letters there and two on the next. The closing CR LF is added by
// the mail.
TEST_F(AlertEmailTest, LongBodiesAreCutBySoftLineBreaks) {
  struct Case {
    size_t length;
    std::string body;  // as received
  } cases[] = {
      {76, std::string(76, 'a') + "\r\n"},
      {77, std::string(75, 'a') + "=\r\naa\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SendAlertMail("127.0.0.1", sink_.PortText(), 0, 10, std::string(c.length, 'a'), "s", "gw01",
                              "ops@example.test", "gateway@example.test", "", ""));
  }
  // Each SendAlertMail call opens its own session, so session i holds the mail of case i.
  ASSERT_TRUE(sink_.WaitForSessions(2));
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(BodyOf(sink_.Sessions()[i].mails.at(0)), cases[i].body) << cases[i].length;
}

TEST_F(AlertEmailTest, WhatIsStillCollectedGoesOutAtTheEnd) {
  AlertEmail->AddAlert("collected after the last step", "");
  // No SendCollected call comes before this: finalizing itself sends what is still waiting.
  FinalizeEmailSender();
  ASSERT_TRUE(sink_.WaitForSessions(1));
  EXPECT_EQ(sink_.Sessions()[0].mails.size(), 1u);
  InitializeEmailSender();  // for the fixture's own end
}

}  // namespace
}  // namespace bookfeed_test
