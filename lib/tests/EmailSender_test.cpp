/*
 * Runs TEMailUserMessages against an in-process SMTP sink and compares what the sink received with
 * the reports, outbox, log lines and mail copies left behind. A test loads options that point at
 * its sink, collects report lines or user messages, calls SendAll and then waits for the sink to
 * record the session. Collected text moves from the reports and the queue into the outbox, and
 * leaves it once sent or dropped. Several tests hook the log through plain functions and global
 * pointers, to act in the middle of a send.
 */
#include "lib/EmailSender.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kivlib/kivLogs.h"
#include "kivlib/tests/support/LogCapture.h"
#include "lib/XmlText.h"
#include "lib/tests/OptionsXml.h"
#include "net/Base64.h"
#include "net/QuotedPrintable.h"
#include "net/SmtpAuth.h"
#include "platform/process_args.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"
#include "testing/FixedClocks.h"
#include "testing/ParamName.h"
#include "testing/SmtpSink.h"
#include "testing/TempDir.h"
#include "vcl/DateTime.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_gw::WriteFile;

// Text before "###" is for the reader; the comma-separated pairs after it choose the template by
// msg_code and fill it. Values are URL-decoded: "+" becomes a space and %21 becomes "!", while
// "&x=1" does not show up in the expected name.
const char kUserMessage[] =
    "Account note ###account_id=17,msg_code=welcome,account_name=Jo+Smith%21&x=1,"
    "dorvik_id=D1,ref_num=R9";

// The body of a mail as the sink received it, decoded; without the line end
// that ends every message's data.
std::string DecodedBody(const std::string& data) {
  const size_t start = data.find("\r\n\r\n");
  // The six are the four characters of the blank line and the two of the final line end. Shorter
  // data would make the unsigned length below wrap around. For "H", a blank line, "hi" and a line
  // end, size is 9 and start is 1, so 9-1-6 leaves the 2 characters of "hi".
  if (start == std::string::npos || data.size() < start + 6) return std::string();
  return net::QuotedPrintableDecode(data.substr(start + 4, data.size() - start - 6));
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // A failed stat gives 0, which differs from the modes the tests expect, so a missing file fails
  // the comparison.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> contents;
  // The folder is absent until a first copy is stored, and tests that expect no copies rely on
  // getting an empty list here. The iteration order is unspecified, so callers check the count or
  // search for an entry, not a position.
  if (!std::filesystem::exists(folder)) return contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    contents.push_back(testing_gw::ReadFile(entry.path().string()));
  return contents;
}

class EmailSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetProgramPath(dir_.File("websyncsvc"));
    // Every reading of the clock is one millisecond later: mail copies get
    // names of their own.
    clocks_.TickEveryReading();
    // dumper_ was constructed with the fixture, before SetUp set the program path, so its folder
    // has to be given explicitly.
    dumper_.SetBaseFolder(dir_.path() + "/dump/");
  }
  void TearDown() override { plat::SetProgramPath(""); }

  // Options of websyncsvc pointing at `sink`.
  void LoadOptions(const testing_gw::SmtpSink& sink, const std::string& auth = "0") {
    // The sink listens on a port of its own, so the fixed port in the options text is replaced
    // before parsing. Call this again after making another sink: messages_ works with options_ and
    // picks up the new port at its next SendAll.
    std::string xml = lib_test::Replaced(lib_test::kWebSyncOptions, "<port>2525<",
                                         "<port>" + sink.PortText() + "<");
    xml = lib_test::Replaced(xml, "<auth>0<", "<auth>" + auth + "<");
    pugi::xml_document document;
    LoadXmlText(document, xml);
    ASSERT_TRUE(options_.LoadFromXml(document.document_element().child("params")));
  }

  // The day is the fixed clock's start date. One millisecond per reading from 14:07:09 stays far
  // from midnight, so the folder name does not change during a test.
  std::vector<std::string> MailCopies() const { return FilesIn(dir_.path() + "/dump/2024_03_05"); }

  testing_gw::FixedClocks clocks_{vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(14, 7, 9, 0)};
  testing_gw::TempDir dir_;
  TGwOpt options_{TGwProgram::WebSync};
  TDebugDump dumper_;
  // Declared last because it is built from options_ and dumper_, which must be constructed before
  // it and outlive it.
  TEMailUserMessages messages_{options_, dumper_};
};

TEST_F(EmailSenderTest, ReportEntriesEndWithTwoLineBreaks) {
  messages_.AddDebug("A");
  messages_.AddDebug("B");
  EXPECT_EQ(messages_.DebugReport(), "A\r\n\r\nB\r\n\r\n");
  messages_.ParseUserMessage("plain note");
  EXPECT_EQ(messages_.UserErrorReport(), "plain note\r\n\r\n\r\n\r\n\r\n");
}

// One user message and its expected fate: either a mail to queued_to with an empty error report,
// or nothing queued and the text in error_report.
struct UserMessageCase {
  const char* name;
  const char* kind;
  const char* message;
  const char* queued_to;     // "" when nothing is queued
  const char* error_report;  // expected error report
};

// GoogleTest picks this up for failure messages; without it the struct would be printed as raw
// bytes.
void PrintTo(const UserMessageCase& c, std::ostream* os) { *os << c.kind << " " << c.message; }

class EmailUserMessages : public EmailSenderTest,
                          public ::testing::WithParamInterface<UserMessageCase> {};

TEST_P(EmailUserMessages, BecomeMailsOrErrorReportEntries) {
  testing_gw::SmtpSink sink;
  LoadOptions(sink);
  // Kind "a" stands for every kind and account "0" for every account. For an "e" message of
  // account 17 the first two entries match, the third repeats an address and must not add a second
  // RCPT, and the fourth belongs to account 5. A "mwx" message reaches only the "a" address, since
  // "y" is registered for "e".
  messages_.AddRecipient("a", "0", "x@example.test");
  messages_.AddRecipient("e", "17", "y@example.test");
  messages_.AddRecipient("a", "17", "x@example.test");
  messages_.AddRecipient("w", "5", "w@example.test");
  const UserMessageCase& c = GetParam();
  ASSERT_TRUE(messages_.AddUserMessage(c.kind, c.message));
  EXPECT_EQ(messages_.UserErrorReport(), c.error_report);
  ASSERT_TRUE(messages_.SendAll());
  ASSERT_TRUE(sink.WaitForSessions(1));
  const std::vector<testing_gw::SmtpSinkMail> mails = sink.Sessions()[0].mails;
  ASSERT_EQ(mails.size(), 1u);  // the user mail or the error report
  // In the unknown-template case the single mail is the error report, whose text was compared
  // above, so the user mail checks do not apply.
  if (std::string(c.queued_to).empty()) return;
  std::string rcpts;
  for (const std::string& r : mails[0].rcpts) rcpts += (rcpts.empty() ? "" : ",") + r;
  EXPECT_EQ(rcpts, c.queued_to);
  EXPECT_THAT(mails[0].data, HasSubstr("\r\nTo: " + std::string(c.queued_to) + "\r\n"));
  EXPECT_THAT(mails[0].data, HasSubstr("\r\nSubject: Welcome Jo Smith!\r\n"));
  // The original message is appended to the filled template after three line breaks, so the reader
  // of the mail also sees the raw parameters.
  EXPECT_EQ(DecodedBody(mails[0].data),
            std::string("Dear Jo Smith! (17), ref D1/R9 from Sync GW\r\n\r\n\r\n") + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EmailUserMessages,
    ::testing::Values(
        UserMessageCase{"ErrorKindReachesBoth", "e", kUserMessage,
                        "x@example.test,y@example.test", ""},
        UserMessageCase{"WarningKindReachesEveryKindOnly", "mwx", kUserMessage,
                        "x@example.test", ""},
        UserMessageCase{"UnknownTemplateGoesToTheErrorReport", "e",
                        "x ###account_id=17,msg_code=unknown", "",
                        "x ###account_id=17,msg_code=unknown\r\n\r\n\r\n\r\n\r\n\r\nx "
                        "###account_id=17,msg_code=unknown\r\n\r\n"}),
    testing_gw::ParamName());

TEST_F(EmailSenderTest, TemplateWithoutRecipientGoesToTheErrorReport) {
  messages_.AddRecipient("e", "17", "y@example.test");
  testing_gw::SmtpSink sink;
  LoadOptions(sink);
  ASSERT_TRUE(messages_.AddUserMessage("w", "n ###account_id=17,msg_code=bye"));
  // The template exists, but the only recipient is registered for "e" and the message is a "w".
  // The entry is the filled subject, a blank line, then the body a mail would have had, raw
  // message included, so nothing is lost for want of an address.
  EXPECT_EQ(messages_.UserErrorReport(),
            "Bye\r\n\r\nBye 17\r\n\r\n\r\nn ###account_id=17,msg_code=bye\r\n\r\n");
  EXPECT_EQ(messages_.QueuedMailCount(), 0u);
}

TEST_F(EmailSenderTest, AnUnknownKindIsIgnored) {
  EXPECT_FALSE(messages_.AddUserMessage("x", kUserMessage));
  EXPECT_EQ(messages_.UserErrorReport(), "");
  EXPECT_EQ(messages_.QueuedMailCount(), 0u);
}

TEST_F(EmailSenderTest, NothingCollectedSendsNothingAndLogsNothing) {
  testing_gw::LogCapture log;
  EXPECT_TRUE(messages_.SendAll());
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(EmailSenderTest, SendAllMailsReportsAndUserMailsInOneSession) {
  testing_gw::SmtpSink sink;
  LoadOptions(sink);
  testing_gw::LogCapture log;
  // Long enough to force the quoted-printable encoder to break the line.
  const std::string long_line(200, 'L');
  messages_.AddError("err one");
  messages_.AddDebug("dbg " + long_line);
  messages_.AddRecipient("a", "0", "u@example.test");
  messages_.AddUserMessage("e", kUserMessage);

  ASSERT_TRUE(messages_.SendAll());
  ASSERT_TRUE(sink.WaitForSessions(1));
  const testing_gw::SmtpSinkSession session = sink.Sessions()[0];
  // The order is fixed: error report, debug report, then queued user mails. The indexes below
  // depend on it.
  ASSERT_EQ(session.mails.size(), 3u);
  EXPECT_TRUE(session.quit);
  EXPECT_EQ(session.helo_name, "gw01");

  const testing_gw::SmtpSinkMail& error = session.mails[0];
  EXPECT_EQ(error.from, "gw@example.test");
  EXPECT_THAT(error.rcpts, ElementsAre("a1@example.test", "a2@example.test"));
  for (const char* header :
       {"From: gw@example.test\r\n", "To: a1@example.test,a2@example.test\r\n",
        "Reply-To: ops@example.test\r\n", "Subject: Error report (Sync GW)\r\n",
        "Content-Transfer-Encoding: quoted-printable\r\n"})
    EXPECT_THAT(error.data, HasSubstr(header));
  // The report's own line breaks are encoded as =0D=0A; the bare line end after them belongs to
  // the SMTP data.
  EXPECT_THAT(error.data, HasSubstr("\r\n\r\nerr one=0D=0A=0D=0A\r\n"));

  const testing_gw::SmtpSinkMail& debug = session.mails[1];
  EXPECT_THAT(debug.rcpts, ElementsAre("d1@example.test"));
  EXPECT_THAT(debug.data, HasSubstr("Subject: Debug report (Sync GW)\r\n"));
  EXPECT_EQ(DecodedBody(debug.data), "dbg " + long_line + "\r\n\r\n");
  // The 200 characters leave the encoder as three lines with soft breaks.
  const std::string encoded = debug.data.substr(debug.data.find("\r\n\r\n") + 4);
  // A line holds 75 characters plus the "=" of the soft break. "dbg " and 200 letters make 204,
  // split as 75, 75 and 54; the last line also carries the 12 characters of the encoded breaks, 66
  // in all.
  EXPECT_EQ(encoded.substr(0, 76), "dbg " + std::string(71, 'L') + "=");
  EXPECT_EQ(std::count(encoded.begin(), encoded.end(), '\n'), 3);

  EXPECT_THAT(session.mails[2].rcpts, ElementsAre("u@example.test"));

  EXPECT_THAT(session.transcript, HasSubstr("C: MAIL FROM:<gw@example.test>\r\n"));
  EXPECT_THAT(session.transcript, HasSubstr("C: RCPT TO:<a2@example.test>\r\n"));
  EXPECT_THAT(session.transcript, HasSubstr("C: QUIT\r\n"));

  EXPECT_EQ(messages_.ErrorReport(), "");
  EXPECT_EQ(messages_.DebugReport(), "");
  EXPECT_EQ(messages_.QueuedMailCount(), 0u);
  EXPECT_THAT(messages_.OutboxMails(), IsEmpty());
  EXPECT_EQ(log.lines().front(), "Sending emails");
  EXPECT_EQ(log.lines().back(), "Sending emails finished Success");
  EXPECT_TRUE(log.Contains("\tSMTP: "));

  const std::vector<std::string> copies = MailCopies();
  ASSERT_EQ(copies.size(), 3u);
  // A copy is readable text: a few headers, a dashed line and the body before encoding. The search
  // covers the whole list because files come in no fixed order.
  EXPECT_THAT(copies, ::testing::Contains(
                          "From: gw@example.test\r\nTo: a1@example.test,a2@example.test\r\n"
                          "Subject: Error report (Sync GW)\r\n-----------\r\nerr one\r\n\r\n"));
}

// The mails wait in the spool folder, 0600 in a 0700 folder, and a
// collector started later on the same folder sends them in their order.
TEST_F(EmailSenderTest, UnreachableServerLosesNothingAcrossARestart) {
  const std::string outbox = dir_.File("sync.log.outbox");
  messages_.SetOutboxFolder(outbox);
  {
    // The sink is started only to obtain a port number and then stopped, so the connection attempt
    // fails instead of reaching some other server.
    testing_gw::SmtpSink down;
    LoadOptions(down);
    down.Stop();
  }
  testing_gw::LogCapture log;
  messages_.AddError("err");
  messages_.AddDebug("dbg");
  messages_.QueueUserMail("u@example.test", "s", "b");

  EXPECT_FALSE(messages_.SendAll());
  // SendAll moves the collected text into the outbox before it tries the server, so the reports
  // and the queue are empty even though it failed.
  EXPECT_EQ(messages_.ErrorReport(), "");
  EXPECT_EQ(messages_.QueuedMailCount(), 0u);
  EXPECT_EQ(messages_.OutboxMails().size(), 3u);
  EXPECT_TRUE(log.Contains("\t Exception \"ESmtpError\" (")) << log.text();
  EXPECT_EQ(log.lines().back(), "Sending emails finished Failure");
  // Copies belong to mails offered to a server. With no connection none is stored, which avoids a
  // fresh set of copies at each retry.
  EXPECT_THAT(MailCopies(), IsEmpty());
  EXPECT_EQ(ModeOf(outbox), 0700u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(outbox)) {
    EXPECT_EQ(ModeOf(entry.path().string()), 0600u) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 2u);

  testing_gw::SmtpSink up;
  LoadOptions(up);
  // A second collector with nothing collected itself: the three mails it sends can only come from
  // the folder.
  TEMailUserMessages restarted(options_, dumper_);
  restarted.SetOutboxFolder(outbox);
  EXPECT_TRUE(restarted.SendAll());
  ASSERT_TRUE(up.WaitForSessions(1));
  const std::vector<testing_gw::SmtpSinkMail> mails = up.Sessions()[0].mails;
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_THAT(mails[0].data, HasSubstr("Subject: Error report (Sync GW)\r\n"));
  EXPECT_THAT(mails[1].data, HasSubstr("Subject: Debug report (Sync GW)\r\n"));
  EXPECT_THAT(mails[2].rcpts, ElementsAre("u@example.test"));
  EXPECT_TRUE(std::filesystem::is_empty(outbox));
}

TEST_F(EmailSenderTest, RefusedRecipientKeepsTheReportAndDropsTheUserMail) {
  testing_gw::SmtpSinkOptions refusing;
  // This address is one of the two that get the error report and the sole one of the user mail;
  // the debug report goes elsewhere and gets through. A refused report is kept for a retry, a
  // refused user mail is dropped, and either makes SendAll return false.
  refusing.refuse_rcpt = "a2@example.test";
  testing_gw::SmtpSink sink(refusing);
  LoadOptions(sink);
  testing_gw::LogCapture log;
  messages_.AddError("err");
  messages_.AddDebug("dbg");
  messages_.QueueUserMail("a2@example.test", "s", "b");

  EXPECT_FALSE(messages_.SendAll());
  EXPECT_TRUE(log.Contains("SmtpClient error: \"550")) << log.text();
  const std::vector<TOutboxEntry> kept = messages_.OutboxMails();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Mail.Body, "err\r\n\r\n");
  // Sent again, and joined by what the report gained meanwhile.
  messages_.AddError("more");
  EXPECT_FALSE(messages_.SendAll());
  ASSERT_EQ(messages_.OutboxMails().size(), 1u);
  // The waiting report is extended instead of a second one being queued, so a lasting refusal does
  // not pile up mails.
  EXPECT_EQ(messages_.OutboxMails()[0].Mail.Body, "err\r\n\r\nmore\r\n\r\n");
  // Sent or not, every mail has its copy.
  EXPECT_EQ(MailCopies().size(), 4u);
}

TEMailUserMessages* g_late_target = nullptr;

// Adds one report line while the reports are on their way.
void AddLateLine(const std::string& line, const std::string&) {
  // Works through the SMTP trace in the log: the line for RCPT TO appears after the report's text
  // was taken. The pointer is cleared before adding, because the report has two recipients and the
  // second RCPT line must not add the text again.
  if (g_late_target && line.find("RCPT TO") != std::string::npos) {
    TEMailUserMessages* target = g_late_target;
    g_late_target = nullptr;
    target->AddError("late line");
  }
}

TEST_F(EmailSenderTest, LinesAddedWhileSendingStayForTheNextReport) {
  testing_gw::SmtpSink sink;
  LoadOptions(sink);
  testing_gw::LogCapture log;
  AddLogProc(&AddLateLine);
  messages_.AddError("early line");
  g_late_target = &messages_;
  EXPECT_TRUE(messages_.SendAll());
  g_late_target = nullptr;
  // SendAll takes the report text once and must not clear what arrives afterwards, or this line
  // would be neither sent nor kept.
  EXPECT_EQ(messages_.ErrorReport(), "late line\r\n\r\n");
  ASSERT_TRUE(sink.WaitForSessions(1));
  EXPECT_EQ(DecodedBody(sink.Sessions()[0].mails.at(0).data), "early line\r\n\r\n");
}

TEST_F(EmailSenderTest, HeaderInjectionIsRefusedOrStripped) {
  testing_gw::SmtpSink sink;
  LoadOptions(sink);
  testing_gw::LogCapture log;
  messages_.AddRecipient("a", "0", "good@example.test");
  messages_.AddRecipient("a", "0", "evil@example.test>\r\nRCPT TO:<x@example.test");
  messages_.AddRecipient("a", "0", "two words@example.test");
  // The name decodes to one with a line break in it. The break is removed and the rest stays in
  // the Subject as plain text, so no Bcc header arises. An address with a break or a space is
  // instead refused as a whole and logged.
  messages_.AddUserMessage(
      "e", "m ###account_id=1,msg_code=welcome,account_name=X%0D%0ABcc:+evil@example.test");
  messages_.QueueUserMail("", "no recipient", "goes to the alert addresses");

  EXPECT_TRUE(messages_.SendAll());
  ASSERT_TRUE(sink.WaitForSessions(1));
  const testing_gw::SmtpSinkSession session = sink.Sessions()[0];
  ASSERT_EQ(session.mails.size(), 2u);
  EXPECT_THAT(session.mails[0].rcpts, ElementsAre("good@example.test"));
  EXPECT_THAT(session.mails[0].data, HasSubstr("\r\nSubject: Welcome XBcc: evil@example.test\r\n"));
  EXPECT_THAT(session.mails[0].data, Not(HasSubstr("\r\nBcc:")));
  EXPECT_THAT(session.transcript, Not(HasSubstr("x@example.test")));
  EXPECT_TRUE(log.Contains("Refused e-mail address \"evil@example.test>RCPT TO:<x@example.test\""));
  EXPECT_TRUE(log.Contains("Refused e-mail address \"two words@example.test\""));
  // An empty recipient falls back to the addresses that receive the error report.
  EXPECT_THAT(session.mails[1].rcpts, ElementsAre("a1@example.test", "a2@example.test"));
}

TEST_F(EmailSenderTest, StartTlsIsUsedAndCheckedWhenOffered) {
  testing_gw::SmtpSinkOptions tls;
  tls.offer_starttls = true;
  testing_gw::SmtpSink sink(tls);
  LoadOptions(sink);
  messages_.AddError("err");

  // A certificate nobody vouches for: nothing is sent and nothing is lost.
  EXPECT_FALSE(messages_.SendAll());
  // The mail waits in the outbox, so the second SendAll below needs no new AddError.
  EXPECT_EQ(messages_.OutboxMails().size(), 1u);

  WriteFile(dir_.File("ca.pem"), sink.CertificatePem());
  messages_.SmtpCaFile = dir_.File("ca.pem");
  EXPECT_TRUE(messages_.SendAll());
  // The failed attempt counts as a session too, which is why the accepted one is at index 1.
  ASSERT_TRUE(sink.WaitForSessions(2));
  EXPECT_TRUE(sink.Sessions()[1].tls);
  EXPECT_EQ(sink.Sessions()[1].mails.size(), 1u);
}

// With the trace off, a plain session is worth a line only when a login
// goes over it.
TEST_F(EmailSenderTest, PlainSessionWarnsOnlyOfALoginWithoutTrace) {
  const struct {
    const char* auth;
    bool warned;
  } cases[] = {{"0", false}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.auth);
    testing_gw::SmtpSinkOptions plain;
    plain.auth_mechanisms = {"PLAIN"};
    testing_gw::SmtpSink sink(plain);
    LoadOptions(sink, c.auth);
    // Set after LoadOptions, in every round, so that loading cannot switch the trace back on.
    options_.MailTrace = false;
    testing_gw::LogCapture log;
    messages_.AddError("err");
    EXPECT_TRUE(messages_.SendAll());
    EXPECT_EQ(log.Contains("\tSMTP: WARNING: logging in over an unencrypted connection"), c.warned)
        << log.text();
    EXPECT_EQ(log.Contains("SMTP:"), c.warned);
  }
}

// User mails made from rows go out only once the caller says the rows'
// deletion committed; a discarded batch never goes, its rows make it again.
TEST_F(EmailSenderTest, UserMailBatchesGoOutOnlyWhenReleased) {
  testing_gw::SmtpSink sink;
  LoadOptions(sink);
  messages_.AddRecipient("a", "0", "u@example.test");
  auto spool = [&](const std::string& row) {
    messages_.AddUserMessage("e", row + " ###account_id=17,msg_code=welcome");
    messages_.AddUserMessage("e", row + " without template");
    // Moves what the two messages produced, one mail and one error report entry, into a batch and
    // returns its key. Nothing of it counts as queued or reported until ReleaseUserMessages gets
    // that key.
    return messages_.SpoolUserMessages({row});
  };
  const std::string kept = spool("kept");
  const std::string dropped = spool("dropped");
  EXPECT_EQ(messages_.QueuedMailCount(), 0u);
  EXPECT_EQ(messages_.UserErrorReport(), "");
  EXPECT_TRUE(messages_.SendAll());  // nothing ready: nothing sent
  EXPECT_THAT(MailCopies(), IsEmpty());

  messages_.DiscardUserMessages(dropped);
  messages_.ReleaseUserMessages(kept);
  EXPECT_TRUE(messages_.SendAll());
  ASSERT_TRUE(sink.WaitForSessions(1));
  const std::vector<testing_gw::SmtpSinkMail> mails = sink.Sessions()[0].mails;
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_THAT(mails[0].rcpts, ElementsAre("u@example.test"));
  EXPECT_THAT(DecodedBody(mails[0].data), HasSubstr("kept ###"));
  EXPECT_THAT(mails[1].data, HasSubstr("Subject: Error report (Sync GW)\r\n"));
  // The released entry without a template comes as an error report, here after the user mail of
  // the same batch.
  EXPECT_THAT(DecodedBody(mails[1].data), HasSubstr("kept without template"));
  for (const auto& mail : mails) EXPECT_THAT(mail.data, Not(HasSubstr("dropped")));
}

TEMailUserMessages* g_stop_target = nullptr;
// Counts down only while g_stop_target is set and the line reports a mail copy, as the checks in
// front of the decrement come first.
size_t g_copies_before_stop = 0;

// Asks for a stop once the given number of mail copies were stored.
void StopAfterCopies(const std::string& line, const std::string& /*own*/) {
  // Mail copies have the kind EMAIL and no extension, so in the log the closing quote follows the
  // kind directly. That tells their lines from other output.
  if (g_stop_target && line.find("EMAIL\"") != std::string::npos && --g_copies_before_stop == 0)
    g_stop_target->RequestStop();
}

// A stop is honoured between mails: the rest stays in the outbox, and
// nothing is sent after it.
TEST_F(EmailSenderTest, StopBetweenMailsLeavesTheRestInTheOutbox) {
  testing_gw::SmtpSink sink;
  LoadOptions(sink);
  for (int i = 0; i < 20; ++i) messages_.QueueUserMail("u@example.test", "mail " + std::to_string(i), "b");
  testing_gw::LogCapture log;
  AddLogProc(&StopAfterCopies);
  g_copies_before_stop = 3;
  g_stop_target = &messages_;
  EXPECT_FALSE(messages_.SendAll());
  g_stop_target = nullptr;
  EXPECT_TRUE(log.Has("\tSending emails stopped: 17 mails stay in the outbox")) << log.text();
  ASSERT_TRUE(sink.WaitForSessions(1));
  // The stop is asked for while the third mail is being handled. That mail is still finished, so
  // 20-3 leaves 17, beginning with "mail 3".
  EXPECT_EQ(sink.Sessions()[0].mails.size(), 3u);
  const std::vector<TOutboxEntry> left = messages_.OutboxMails();
  ASSERT_EQ(left.size(), 17u);
  EXPECT_EQ(left[0].Mail.Subject, "mail 3");

  // Stopped for good: later calls only keep what they collect.
  messages_.AddError("late");
  EXPECT_FALSE(messages_.SendAll());
  // The late error line becomes one more outbox entry, 17+1, without a new connection.
  EXPECT_EQ(messages_.OutboxMails().size(), 18u);
  EXPECT_EQ(sink.Sessions().size(), 1u);
}

TEST_F(EmailSenderTest, ReportLinesAddedFromOtherThreadsAreSentOrKept) {
  testing_gw::SmtpSink sink;
  LoadOptions(sink);
  constexpr size_t kLines = 2000;
  {
    testing_gw::BoundedThread writer([&] {
      for (size_t i = 0; i < kLines; ++i) messages_.AddError("line");
    });
    // These calls race with the writer, so each may take any part of the lines, or none, in which
    // case SendAll has nothing to send and still returns true.
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(messages_.SendAll());
  }
  ASSERT_TRUE(messages_.SendAll());

  // Every line went out exactly once; the sink records a session once the
  // client has said QUIT, so give the last one a bounded moment.
  auto sent_lines = [&] {
    size_t sent = 0;
    for (const testing_gw::SmtpSinkSession& session : sink.Sessions())
      for (const testing_gw::SmtpSinkMail& mail : session.mails) {
        const std::string body = DecodedBody(mail.data);
        for (size_t pos = body.find("line\r\n\r\n"); pos != std::string::npos;
             pos = body.find("line\r\n\r\n", pos + 1))
          ++sent;
      }
    return sent;
  };
  EXPECT_TRUE(testing_gw::Eventually([&] { return sent_lines() >= kLines; },
                                     "the sink has recorded every line"));
  // The wait above ends at "at least" kLines; this exact comparison also catches a line sent
  // twice.
  EXPECT_EQ(sent_lines(), kLines);
  EXPECT_EQ(messages_.ErrorReport(), "");
}

struct SecretsCase {
  const char* name;
  const char* auth;  // the option's number
  bool refuse_auth;
};

void PrintTo(const SecretsCase& c, std::ostream* os) { *os << c.name; }

class EmailSenderSecrets : public EmailSenderTest,
                           public ::testing::WithParamInterface<SecretsCase> {};

TEMailUserMessages* g_report_target = nullptr;

// What the engines' log listener does: every log line becomes an error
// report entry.
void AddToErrorReport(const std::string& line, const std::string&) {
  if (g_report_target) g_report_target->AddError(line);
}

// The server repeats every AUTH payload in its replies and its refusals;
// no form of the password may reach the log, a report, a copy or a mail.
TEST_P(EmailSenderSecrets, PasswordNeverInLogReportDumpOrMail) {
  testing_gw::SmtpSinkOptions auth;
  auth.auth_mechanisms = {"PLAIN", "LOGIN", "CRAM-MD5"};
  auth.user = "mailer";
  auth.password = "m4ilPw!";
  auth.echo_auth = true;
  auth.refuse_auth = GetParam().refuse_auth;
  // Makes the error report fail even where the login succeeds, so every case ends with SendAll
  // returning false and, after a login, with a kept mail whose body can be searched.
  auth.refuse_rcpt = "a2@example.test";
  testing_gw::SmtpSink sink(auth);
  LoadOptions(sink, GetParam().auth);
  testing_gw::LogCapture log;
  AddLogProc(&AddToErrorReport);
  g_report_target = &messages_;
  messages_.AddError("err");
  messages_.AddDebug("dbg");
  EXPECT_FALSE(messages_.SendAll());
  g_report_target = nullptr;
  ASSERT_TRUE(sink.WaitForSessions(1));
  const testing_gw::SmtpSinkSession session = sink.Sessions()[0];
  ASSERT_EQ(session.authenticated, !GetParam().refuse_auth);
  // The CRAM answer (the automatic choice too) and its digest.
  const std::string cram = net::SmtpCramResponse(net::SmtpAuthType::kCramMd5, "mailer", "m4ilPw!",
                                                 net::Base64Encode("<12345.67890@sink.test>"));
  // The decoded answer is the user name, a space and the digest; 7 skips "mailer" and the space.
  const std::string digest = net::Base64Decode(cram).substr(7);
  // The server did repeat what it got, decoded: only its own lines hold these.
  ASSERT_TRUE(session.transcript.find("m4ilPw!") != std::string::npos ||
              session.transcript.find(digest) != std::string::npos);

  std::string everything = log.text() + messages_.ErrorReport() + messages_.DebugReport();
  for (const TOutboxEntry& kept : messages_.OutboxMails()) everything += kept.Mail.Body;
  for (const std::string& copy : MailCopies()) everything += copy;
  for (const testing_gw::SmtpSinkMail& mail : session.mails) everything += mail.data;
  const std::string forms[] = {"m4ilPw!", "bTRpbFB3IQ", "bWFpbGVy",
                               net::Base64Encode(std::string("\0mailer\0m4ilPw!", 15)),
                               std::string("\0mailer\0m4ilPw!", 15), cram, digest};
  for (const std::string& secret : forms) EXPECT_THAT(everything, Not(HasSubstr(secret)));
  EXPECT_TRUE(log.Contains("SmtpClient error: \"5"));
  EXPECT_THAT(messages_.ErrorReport(), HasSubstr("SMTP: < "));
  // The replies are still logged and reported, with stars for the repeated payload, so the
  // searches above did not pass merely because the trace was silent.
  EXPECT_THAT(messages_.ErrorReport(), HasSubstr("-********"));
}

INSTANTIATE_TEST_SUITE_P(AuthTypes, EmailSenderSecrets,
                         ::testing::Values(SecretsCase{"Plain", "1", false},
                                           SecretsCase{"Login", "2", false},
                                           SecretsCase{"CramMd5", "3", false},
                                           SecretsCase{"PlainRefused", "1", true},
                                           SecretsCase{"LoginRefused", "2", true},
                                           SecretsCase{"Automatic", "5", false}),
                         testing_gw::ParamName());

}  // namespace
