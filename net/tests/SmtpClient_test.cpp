// The SMTP client against the loopback sink: transcripts, logins, refusals,
// STARTTLS, time-outs and hostile input.
#include "net/SmtpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "net/Base64.h"
#include "net/SmtpAuth.h"
#include "net/tests/SmtpTestClient.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"
#include "testing/FixedClocks.h"
#include "testing/SmtpSink.h"
#include "testing/TempDir.h"

namespace {

using namespace std::chrono_literals;
using net::SmtpAuthType;
using net_test::Client;
using net_test::kPassword;
using net_test::kUser;
using testing::HasSubstr;
using testing::Not;
using testing_gw::SmtpSink;
using testing_gw::SmtpSinkOptions;
using testing_gw::SmtpSinkSession;

// The body has bare LF line ends, a line that begins with a dot and no final line break, so
// sending it right takes conversion, dot-stuffing and a closing CRLF. The `to` text is only the
// header; the envelope recipients are passed to SendMail separately and may differ from it.
net::MailMessage Message(const std::string& subject = "Report") {
  net::MailMessage m;
  m.from = "Gateway <gw@example.com>";
  m.to = "a@example.com, b@example.com";
  m.subject = subject;
  m.body = "line1\n.dot\nlast";
  return m;
}

const std::vector<std::string> kTwo = {"a@example.com", "b@example.com"};

// A missing session is recorded as a failure, and an empty one is returned instead of indexing
// into an empty vector. The checks in the calling test then fail one by one without a crash.
SmtpSinkSession OnlySession(SmtpSink& sink) {
  EXPECT_TRUE(sink.WaitForSessions(1));
  std::vector<SmtpSinkSession> sessions = sink.Sessions();
  EXPECT_EQ(sessions.size(), 1u);
  return sessions.empty() ? SmtpSinkSession{} : sessions[0];
}

// The transcript without the Message-ID line, which carries the process id.
std::string WithoutMessageId(std::string transcript) {
  size_t pos = transcript.find("C: Message-ID: <");
  // The + 1 takes the line break along, so the lines around the removed one close up without a
  // gap. A transcript that has no such line comes back unchanged.
  if (pos != std::string::npos) transcript.erase(pos, transcript.find('\n', pos) + 1 - pos);
  return transcript;
}

TEST(SmtpClient, OneMailTranscriptIsExact) {
  SmtpSink sink;
  Client c(sink);
  // The hook gets the finished header lines and may append to them. Its line must appear as the
  // last header in the transcript, after Content-Type and before the blank line.
  c.smtp.SetOnProcessHeader([](std::vector<std::string>& lines) {
    lines.push_back("Content-Transfer-Encoding: quoted-printable");
  });
  ASSERT_TRUE(c.smtp.Open()) << c.smtp.ErrorMessage();
  ASSERT_TRUE(c.smtp.SendMail("gw@example.com", kTwo, Message())) << c.smtp.ErrorMessage();
  c.smtp.Quit();
  EXPECT_FALSE(c.smtp.Connected());

  SmtpSinkSession s = OnlySession(sink);
  // The ID starts with the client's time written as digits, the same instant as the Date header:
  // 17 Dec 2024, 04:27:00. Both can be fixed in the test only because the time does not come from
  // the real clock.
  EXPECT_THAT(s.transcript, HasSubstr("C: Message-ID: <20241217042700."));
  // The server offers PIPELINING, yet each command must wait for the reply to the one before it.
  // The body line ".dot" travels as "..dot", since a dot alone on a line ends the data.
  EXPECT_EQ(WithoutMessageId(s.transcript),
            "S: 220 sink.test ESMTP ready\r\n"
            "C: EHLO gw01\r\n"
            "S: 250-sink.test\r\n"
            "S: 250-PIPELINING\r\n"
            "S: 250 8BITMIME\r\n"
            "C: MAIL FROM:<gw@example.com>\r\n"
            "S: 250 2.1.0 Ok\r\n"
            "C: RCPT TO:<a@example.com>\r\n"
            "S: 250 2.1.5 Ok\r\n"
            "C: RCPT TO:<b@example.com>\r\n"
            "S: 250 2.1.5 Ok\r\n"
            "C: DATA\r\n"
            "S: 354 End data with <CR><LF>.<CR><LF>\r\n"
            "C: Date: Tue, 17 Dec 2024 04:27:00 +0000\r\n"
            "C: From: Gateway <gw@example.com>\r\n"
            "C: To: a@example.com, b@example.com\r\n"
            "C: Subject: Report\r\n"
            "C: MIME-Version: 1.0\r\n"
            "C: Content-Type: text/plain; charset=utf-8\r\n"
            "C: Content-Transfer-Encoding: quoted-printable\r\n"
            "C: \r\n"
            "C: line1\r\n"
            "C: ..dot\r\n"
            "C: last\r\n"
            "C: .\r\n"
            "S: 250 2.0.0 Ok: queued\r\n"
            "C: QUIT\r\n"
            "S: 221 2.0.0 Bye\r\n");
  ASSERT_EQ(s.mails.size(), 1u);
  EXPECT_EQ(s.mails[0].from, "gw@example.com");
  EXPECT_EQ(s.mails[0].rcpts, kTwo);
  // This is the mail as the receiver stores it: the extra dot is gone again, the LFs have become
  // CRLFs, and the last line, which had no line break, has got one.
  EXPECT_TRUE(s.mails[0].data.ends_with("\r\n\r\nline1\r\n.dot\r\nlast\r\n"));
  EXPECT_TRUE(s.quit);
  // Every command and reply is traced; the plain session is said, but
  // without a login there is nothing to warn about.
  EXPECT_THAT(c.trace, HasSubstr("> EHLO gw01\n< 250-sink.test\n"));
  EXPECT_THAT(c.trace, HasSubstr("> RCPT TO:<b@example.com>\n< 250 2.1.5 Ok\n"));
  EXPECT_THAT(c.trace, HasSubstr("The server does not offer STARTTLS"));
  EXPECT_THAT(c.trace, Not(HasSubstr("WARNING")));
}

TEST(SmtpClient, SeveralMailsOnOneConnection) {
  SmtpSink sink;
  Client c(sink);
  ASSERT_TRUE(c.smtp.Open());
  ASSERT_TRUE(c.smtp.SendMail("gw@example.com", {"a@example.com"}, Message("first")));
  ASSERT_TRUE(c.smtp.SendMail("gw@example.com", {"b@example.com"}, Message("second")));
  c.smtp.Quit();
  SmtpSinkSession s = OnlySession(sink);
  ASSERT_EQ(s.mails.size(), 2u);
  EXPECT_EQ(s.mails[0].rcpts, std::vector<std::string>{"a@example.com"});
  EXPECT_THAT(s.mails[1].data, HasSubstr("Subject: second\r\n"));
  EXPECT_EQ(s.mails[1].rcpts, std::vector<std::string>{"b@example.com"});
  // After an accepted mail the transaction is closed, so the second MAIL FROM can follow directly.
  // RSET is needed only after a failed mail, which the refusal test checks.
  EXPECT_THAT(s.transcript, Not(HasSubstr("RSET")));
}

TEST(SmtpClient, RefusedEhloFallsBackToHelo) {
  SmtpSinkOptions o;
  o.refuse_ehlo = true;
  o.auth_mechanisms = {"PLAIN"};  // never listed: HELO has no extensions
  SmtpSink sink(o);
  Client c(sink);
  // Automatic choice with nothing on offer must go on without a login and not fail. The mechanism
  // configured in the sink is there to show that the client does not try one it was never told
  // about.
  c.smtp.SetAuthType(SmtpAuthType::kAutoSelect);
  ASSERT_TRUE(c.smtp.Open()) << c.smtp.ErrorMessage();
  ASSERT_TRUE(c.smtp.SendMail("gw@example.com", {"a@example.com"}, Message()));
  c.smtp.Quit();
  SmtpSinkSession s = OnlySession(sink);
  EXPECT_EQ(s.helo_command, "HELO");
  EXPECT_EQ(s.helo_name, "gw01");
  EXPECT_EQ(s.mails.size(), 1u);
  EXPECT_THAT(s.transcript, Not(HasSubstr("AUTH")));
}

struct AuthCase {
  SmtpAuthType type;
  std::vector<std::string> offered;
  std::string expected;  // mechanism used, "" for no AUTH at all
};

TEST(SmtpClient, EachAuthKindAndAutomaticChoiceLogInWithoutLeakingSecrets) {
  // The automatic rows fix the order of preference: CRAM-SHA1, CRAM-MD5, LOGIN, then PLAIN. The
  // order in the server's list has no say; CRAM-SHA1 wins although it is listed last. With nothing
  // offered, automatic choice skips the login.
  const AuthCase cases[] = {
      {SmtpAuthType::kPlain, {"PLAIN", "LOGIN"}, "PLAIN"},
      {SmtpAuthType::kLogin, {"PLAIN", "LOGIN"}, "LOGIN"},
      {SmtpAuthType::kCramMd5, {"CRAM-MD5"}, "CRAM-MD5"},
      {SmtpAuthType::kCramSha1, {"CRAM-SHA1"}, "CRAM-SHA1"},
      {SmtpAuthType::kAutoSelect, {"PLAIN", "LOGIN", "CRAM-MD5"}, "CRAM-MD5"},
      {SmtpAuthType::kAutoSelect, {"CRAM-MD5", "PLAIN", "CRAM-SHA1"}, "CRAM-SHA1"},
      {SmtpAuthType::kAutoSelect, {"PLAIN", "LOGIN"}, "LOGIN"},
      {SmtpAuthType::kAutoSelect, {"PLAIN"}, "PLAIN"},
      {SmtpAuthType::kAutoSelect, {}, ""},
      {SmtpAuthType::kNone, {"PLAIN"}, ""},
  };
  // These are the forms in which the credentials could turn up in a trace: the bare password, the
  // Base64 user name and password that LOGIN sends, and the combined PLAIN response. Base64 is
  // readable by anyone, so the encoded forms must be masked too.
  const std::string secrets[] = {
      kPassword, net::Base64Encode(kPassword), net::Base64Encode(kUser),
      net::SmtpPlainResponse(kUser, kPassword)};
  for (const AuthCase& ac : cases) {
    SCOPED_TRACE(int(ac.type));
    SCOPED_TRACE(ac.expected);
    SmtpSinkOptions o;
    o.auth_mechanisms = ac.offered;
    o.user = kUser;
    o.password = kPassword;
    SmtpSink sink(o);
    Client c(sink);
    c.smtp.SetAuthType(ac.type);
    ASSERT_TRUE(c.smtp.Open()) << c.smtp.ErrorMessage();
    EXPECT_TRUE(c.smtp.SendMail("gw@example.com", {"a@example.com"}, Message()));
    c.smtp.Quit();
    SmtpSinkSession s = OnlySession(sink);
    EXPECT_EQ(s.auth_mechanism, ac.expected);
    EXPECT_EQ(s.authenticated, !ac.expected.empty());
    if (!ac.expected.empty()) {
      // The trace must still show which mechanism was used, with asterisks where the credentials
      // were. The warning is expected for the CRAM kinds as well, because it concerns the
      // unencrypted connection and not the mechanism.
      EXPECT_THAT(c.trace, HasSubstr("> AUTH " + ac.expected));
      EXPECT_THAT(c.trace, HasSubstr("********"));
      EXPECT_THAT(c.trace, HasSubstr("WARNING: logging in over an unencrypted connection"));
    }
    for (const std::string& secret : secrets) EXPECT_THAT(c.trace, Not(HasSubstr(secret)));
  }
}

struct RefusalCase {
  const char* name;
  SmtpSinkOptions options;
  bool fails_at_open;
  std::string error;
};

TEST(SmtpClient, RefusalsGiveTheServersReplyAsError) {
  // Each set of options breaks one stage and leaves the others alone. The data reply code also
  // serves as a marker below: any value other than 250 means that every mail on this sink is
  // refused.
  SmtpSinkOptions auth;
  auth.auth_mechanisms = {"LOGIN"};
  auth.refuse_auth = true;
  SmtpSinkOptions rcpt;
  rcpt.refuse_rcpt = "b@example.com";
  SmtpSinkOptions data;
  data.data_reply_code = 554;
  data.data_reply_text = "5.7.1 Message rejected as spam";
  const RefusalCase cases[] = {
      {"auth", auth, true, "535 5.7.8 Error: authentication failed"},
      {"rcpt", rcpt, false, "550 5.1.1 <b@example.com>: Recipient address rejected: User unknown"},
      {"data", data, false, "554 5.7.1 Message rejected as spam"},
  };
  for (const RefusalCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    SmtpSink sink(rc.options);
    Client c(sink);
    c.smtp.SetAuthType(SmtpAuthType::kLogin);
    bool opened = c.smtp.Open();
    EXPECT_EQ(opened, !rc.fails_at_open);
    if (opened) {
      // In the "rcpt" case the first recipient is accepted and the second refused. One refused
      // recipient fails the whole mail, so no DATA may follow for the accepted one.
      EXPECT_FALSE(c.smtp.SendMail("gw@example.com", kTwo, Message()));
      // The connection stays usable: the next mail resets the transaction.
      EXPECT_TRUE(c.smtp.SendMail("gw@example.com", {"a@example.com"}, Message()) ||
                  rc.options.data_reply_code != 250);
      if (rc.options.data_reply_code == 250) {
        EXPECT_EQ(c.smtp.ErrorMessage(), "");
      }
      // The mail before this one may have succeeded and cleared the error. Failing once more
      // brings the server's reply back, so the checks on message and code after the block hold for
      // all the cases.
      EXPECT_FALSE(c.smtp.SendMail("gw@example.com", kTwo, Message()));
    }
    EXPECT_EQ(c.smtp.ErrorMessage(), rc.error);
    EXPECT_GE(c.smtp.ReplyCode(), 500);
    c.smtp.Quit();
    SmtpSinkSession s = OnlySession(sink);
    if (!rc.fails_at_open) {
      EXPECT_THAT(s.transcript, HasSubstr("C: RSET\r\n"));
      if (rc.options.data_reply_code == 250) {
        // Three mails were tried on this connection, and only the middle one, without the refused
        // recipient, may have been delivered.
        EXPECT_EQ(s.mails.size(), 1u);
      }
    }
  }
}

TEST(SmtpClient, StoppedServerFailsAtOnce) {
  SmtpSink sink;
  // The port has to be read while the sink is still running. Once it has stopped nothing listens
  // there, and the connect is refused instead of timing out.
  int port = sink.port();
  sink.Stop();
  net::SmtpClient smtp;
  smtp.SetHost("127.0.0.1");
  smtp.SetPort(std::to_string(port));
  auto start = std::chrono::steady_clock::now();
  // Open has two ways to fail. A connection that cannot be made throws, as here, while a login
  // refused by the server makes Open return false, as in the refusal test. Callers must handle
  // both.
  try {
    smtp.Open();
    ADD_FAILURE() << "Open succeeded";
  } catch (const net::ESmtpError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot connect to 127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(e.what(), HasSubstr("Connection refused"));
    EXPECT_EQ(smtp.ErrorMessage(), e.what());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(smtp.Connected());
  // A command without a connection returns false and replaces the error left by Open, so
  // ErrorMessage speaks of the latest call.
  EXPECT_FALSE(smtp.MailFrom("gw@example.com"));
  EXPECT_EQ(smtp.ErrorMessage(), "Not connected");
}

// The fake clock moves only when the test says so: the wait for the
// greeting must stand until the reply time-out, then fail at once.
TEST(SmtpClient, SilentServerTimesOut) {
  SmtpSinkOptions o;
  o.silent = true;
  SmtpSink sink(o);
  plat::FakeClock clock;
  Client c(sink, clock);
  c.smtp.SetReplyTimeout(300ms);
  std::atomic<bool> connecting{false};
  std::atomic<uint64_t> readings_at_connect{0};
  // The callback runs during Open, on the other thread. It stores the count of clock readings
  // before it sets `connecting`, so once the test sees the flag the count is valid.
  c.smtp.SetOnDisplay([&](const std::string& line) {
    if (!line.starts_with("Connecting to")) return;
    readings_at_connect = clock.Readings();
    connecting = true;
  });
  std::atomic<bool> thrown{false};
  testing_gw::BoundedThread open([&] {
    try {
      c.smtp.Open();
    } catch (const net::ESmtpError&) {
      thrown = true;
    }
  });
  ASSERT_TRUE(testing_gw::Eventually([&] { return connecting.load(); }, "the connect"));
  // Connecting reads the clock three times at most; the reading after them
  // sets the greeting's deadline, and the wait goes on reading it.
  ASSERT_TRUE(testing_gw::Eventually([&] { return clock.Readings() >= readings_at_connect + 6; },
                                     "the wait for the greeting"));
  clock.Advance(299);
  // The client must have looked at the clock again after the jump to 299 ms; otherwise "not thrown
  // yet" would prove nothing. One more millisecond then reaches the time-out of 300.
  ASSERT_TRUE(testing_gw::ClockReadAgain(clock));
  EXPECT_FALSE(thrown);
  clock.Advance(1);
  open.Join();
  EXPECT_TRUE(thrown);
  EXPECT_THAT(c.smtp.ErrorMessage(), HasSubstr("Time-out"));
  EXPECT_FALSE(c.smtp.Connected());
}

// A stop asked for by another thread ends a wait that the time-outs would
// let go on for a minute.
TEST(SmtpClient, StopFlagEndsAWaitForASilentServer) {
  SmtpSinkOptions o;
  o.silent = true;
  SmtpSink sink(o);
  Client c(sink);
  std::atomic<bool> stop{false};
  std::atomic<bool> connecting{false};
  // The client is given the flag's address and not its value, so setting `stop` later from the
  // test thread is seen by the wait in progress.
  c.smtp.SetStopFlag(&stop);
  c.smtp.SetOnDisplay([&](const std::string& line) {
    if (line.starts_with("Connecting to")) connecting = true;
  });
  std::string error;
  testing_gw::BoundedThread open([&] {
    try {
      c.smtp.Open();
    } catch (const net::ESmtpError& e) {
      error = e.what();
    }
  });
  ASSERT_TRUE(testing_gw::Eventually([&] { return connecting.load(); }, "the client connects"));
  stop = true;
  open.Join();
  EXPECT_EQ(error, "Stopped on request");
  EXPECT_FALSE(c.smtp.Connected());
  // The flag is still set, so a new attempt must fail too. A stop holds until the owner of the
  // flag clears it.
  EXPECT_THROW(c.smtp.Connect(), net::ESmtpError);
}

class SmtpTls : public testing::Test {
 protected:
  // The sink needs its options when it is constructed, and as a member it is constructed before a
  // test body runs. The lambda is called on the spot to build them.
  SmtpSink sink_{[] {
    SmtpSinkOptions o;
    o.offer_starttls = true;
    o.auth_mechanisms = {"PLAIN"};
    o.user = kUser;
    o.password = kPassword;
    return o;
  }()};
  testing_gw::TempDir dir_;
};

TEST_F(SmtpTls, TrustedCertificateGivesAnEncryptedSession) {
  std::string ca = dir_.File("sink.pem");
  testing_gw::WriteFile(ca, sink_.CertificatePem());
  Client c(sink_);
  c.smtp.SetCaFile(ca);
  c.smtp.SetAuthType(SmtpAuthType::kPlain);
  ASSERT_TRUE(c.smtp.Open()) << c.smtp.ErrorMessage();
  EXPECT_TRUE(c.smtp.Encrypted());
  ASSERT_TRUE(c.smtp.SendMail("gw@example.com", {"a@example.com"}, Message()));
  c.smtp.Quit();
  SmtpSinkSession s = OnlySession(sink_);
  EXPECT_TRUE(s.tls);
  EXPECT_TRUE(s.authenticated);
  EXPECT_EQ(s.helo_command, "EHLO");  // greeted again inside TLS
  EXPECT_EQ(s.mails.size(), 1u);
  EXPECT_THAT(c.trace, HasSubstr("TLS session: TLS"));
  // The same PLAIN login that draws a warning on an open connection must draw none here, because
  // it takes place inside the TLS session.
  EXPECT_THAT(c.trace, Not(HasSubstr("WARNING")));
  EXPECT_THAT(c.trace, Not(HasSubstr(kPassword)));
}

TEST_F(SmtpTls, UntrustedCertificateFailsBeforeAnyLogin) {
  Client c(sink_);  // system trust store: the sink's certificate is unknown
  c.smtp.SetAuthType(SmtpAuthType::kPlain);
  try {
    c.smtp.Open();
    ADD_FAILURE() << "Open succeeded";
  } catch (const net::ESmtpError& e) {
    EXPECT_THAT(e.what(), HasSubstr("certificate"));
  }
  EXPECT_FALSE(c.smtp.Connected());
  SmtpSinkSession s = OnlySession(sink_);
  EXPECT_FALSE(s.tls);
  // The transcript must stop short of both the login and the mail. After a failed certificate
  // check the client has to drop the connection and may not fall back to plain text.
  EXPECT_THAT(s.transcript, Not(HasSubstr("C: AUTH")));
  EXPECT_THAT(s.transcript, Not(HasSubstr("C: MAIL")));
}

TEST(SmtpClient, RequiredTlsRefusesAPlainServer) {
  SmtpSink sink;
  Client c(sink);
  // In the default mode a server without STARTTLS is merely noted in the trace, as in the
  // transcript test. With kRequired the same situation ends Open with an exception.
  c.smtp.SetTlsMode(net::TlsMode::kRequired);
  EXPECT_THROW(c.smtp.Open(), net::ESmtpError);
  EXPECT_EQ(c.smtp.ErrorMessage(), "The server does not offer STARTTLS");
}

TEST(SmtpClient, HeaderInjectionIsStrippedAndBadAddressesAreNeverSent) {
  SmtpSink sink;
  Client c(sink);
  c.smtp.SetOnProcessHeader([](std::vector<std::string>& lines) {
    lines.push_back("X-Extra: a\r\n\r\nInjected body");
    // An entry made up of nothing but a line break must disappear completely. Sent as an empty
    // line it would end the headers early and turn whatever follows into body text.
    lines.push_back("\r\n");
  });
  ASSERT_TRUE(c.smtp.Open());
  // The first list starts with a good address, so all the recipients must be checked before the
  // first command goes out. The others cover a blank, angle brackets, an empty address and an
  // empty list.
  const std::vector<std::string> bad_recipients[] = {
      {"a@example.com", "b@x\r\nRCPT TO:<evil@x>"}, {"a b@example.com"},
      {"<a@example.com>"}, {"a@example.com>"}, {""}, {}};
  for (const auto& rcpts : bad_recipients) {
    EXPECT_FALSE(c.smtp.SendMail("gw@example.com", rcpts, Message()));
    // A reply code of 0 shows that the client itself refused the mail and no server reply was
    // involved. The message must also stay on one line, even though the bad address contains a
    // line break.
    EXPECT_EQ(c.smtp.ReplyCode(), 0);
    EXPECT_FALSE(c.smtp.ErrorMessage().empty());
    EXPECT_EQ(c.smtp.ErrorMessage().find('\n'), std::string::npos);
  }
  EXPECT_FALSE(c.smtp.SendMail("gw@x>\r\nRSET", {"a@example.com"}, Message()));

  // In header texts the line breaks are removed and the rest is kept, so this subject becomes
  // "HiBcc: evil@x". It looks odd but remains one header line, whereas a bad envelope address
  // fails the whole mail.
  net::MailMessage m = Message("Hi\r\nBcc: evil@x");
  m.to = "a@example.com\nCc: evil@x";
  m.from = "Gateway\r\n <gw@example.com>";
  ASSERT_TRUE(c.smtp.SendMail("gw@example.com", {"a@example.com"}, m));
  c.smtp.Quit();
  SmtpSinkSession s = OnlySession(sink);
  // Nothing of the refused mails reached the server.
  EXPECT_EQ(s.transcript.find("C: MAIL"), s.transcript.rfind("C: MAIL"));
  // The closing bracket makes the difference here. The address does occur in the cleaned header
  // lines, but only an envelope command would write it as "evil@x>".
  EXPECT_THAT(s.transcript, Not(HasSubstr("evil@x>")));
  ASSERT_EQ(s.mails.size(), 1u);
  const std::string& data = s.mails[0].data;
  EXPECT_THAT(data, HasSubstr("\r\nSubject: HiBcc: evil@x\r\n"));
  EXPECT_THAT(data, HasSubstr("\r\nTo: a@example.comCc: evil@x\r\n"));
  EXPECT_THAT(data, HasSubstr("\r\nFrom: Gateway <gw@example.com>\r\n"));
  EXPECT_THAT(data, HasSubstr("\r\nX-Extra: aInjected body\r\n\r\nline1\r\n"));
  EXPECT_THAT(data, Not(HasSubstr("\r\nBcc:")));
  EXPECT_THAT(data, Not(HasSubstr("\r\nCc:")));
}

}  // namespace
