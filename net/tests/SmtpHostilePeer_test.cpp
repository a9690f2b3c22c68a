// The SMTP client against servers that misbehave on purpose: endless,
// huge, slow and malformed replies, and a server that repeats the login
// data it was sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/Base64.h"
#include "net/SmtpAuth.h"
#include "net/SmtpClient.h"
#include "net/tests/SmtpTestClient.h"
#include "testing/ParamName.h"
#include "testing/SmtpSink.h"

namespace {

using namespace std::chrono_literals;
using net::SmtpAuthType;
using net_test::Client;
using net_test::kPassword;
using net_test::kUser;
using testing::HasSubstr;
using testing::Not;
using testing_gw::RepliesInTurn;
using testing_gw::SmtpSink;
using testing_gw::SmtpSinkOptions;
using testing_gw::SmtpSinkPeer;
using testing_gw::SmtpSinkScript;

// Wraps a script as the sink's only changed option; the other options keep their defaults.
SmtpSinkOptions Scripted(SmtpSinkScript script) {
  SmtpSinkOptions o;
  o.script = std::move(script);
  return o;
}

// Sends `chunk` `count` times, as fast as the client takes it.
SmtpSinkScript Flood(std::string chunk, int count) {
  // The lambda captures `chunk` and `count` by value, because the sink runs the script after Flood
  // has returned and its parameters are gone.
  return [chunk, count](SmtpSinkPeer& peer) {
    for (int i = 0; i < count; ++i) peer.SendRaw(chunk);
  };
}

// One continuation line every 100 ms: each line on its own would arrive
// well within the reply time-out.
SmtpSinkScript Drip() {
  return [](SmtpSinkPeer& peer) {
    // Fifty lines stay under the 100-line bound and take about 5 s in all. With the 300 ms
    // time-out of the test below, only a limit on the whole reply can stop them; one restarted at
    // each line would never run out.
    for (int i = 0; i < 50; ++i) {
      peer.SendRaw("220-still greeting\r\n");
      peer.Pause(100ms);
    }
  };
}

// `error` is the fixed part of the message. It is looked for in the exception and also, behind
// "Connection failed: ", in the trace.
struct BoundCase {
  std::string name;
  SmtpSinkScript script;
  std::string error;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class SmtpReplyBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(SmtpReplyBounds, FailAsSmtpErrorsAndCloseTheConnection) {
  SmtpSink sink(Scripted(GetParam().script));
  Client c(sink);
  // Replaces the 5 s that Client sets, which would let the slow case run past the 2 s limit
  // checked below.
  c.smtp.SetReplyTimeout(300ms);
  const auto start = std::chrono::steady_clock::now();
  try {
    c.smtp.Open();
    ADD_FAILURE() << "Open succeeded";
  } catch (const net::ESmtpError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().error));
    // The text must stay readable from the client after the exception, word for word the same.
    EXPECT_EQ(c.smtp.ErrorMessage(), e.what());
  }
  // Shows that the client gives up at the bound and does not read the flood to its end first.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(c.smtp.Connected());
  // What the trace shows is bounded like the reply: at most 100 reply
  // lines of at most 64 KiB together, plus the lines about the connection.
  EXPECT_LE(c.trace_lines, 103u);
  // The 2 KiB above the reply bound leave room for the newline Client adds to each trace line and
  // for the lines about the connection.
  EXPECT_LE(c.trace.size(), 66u * 1024);
  EXPECT_THAT(c.trace, HasSubstr("Connection failed: " + GetParam().error));
}

// Each case crosses one bound while keeping clear of the others. HugeReply sends lines of 4 + 3996
// = 4000 bytes, under the 4096 allowed: 16 of them make 64000 bytes, and the 17th brings 68000,
// over 65536, long before 100 lines. LineOneByteOver has 4 + 4093 = 4097 bytes. EndlessLine sends
// 16 times 64 KiB without a line break, so the length must be checked while the line is still
// incomplete.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SmtpReplyBounds,
    testing::Values(
        BoundCase{"EndlessContinuationLines", Flood("220-flood\r\n", 200000),
                  "Reply too long (more than 100 lines)"},
        BoundCase{"HugeReply", Flood("220-" + std::string(3996, 'h') + "\r\n", 40),
                  "Reply too long (more than 65536 bytes)"},
        BoundCase{"LongLine", RepliesInTurn({"220 " + std::string(5000, 'l') + "\r\n"}),
                  "Reply line too long (more than 4096 bytes)"},
        BoundCase{"LineOneByteOver", RepliesInTurn({"220 " + std::string(4093, 'l') + "\r\n"}),
                  "Reply line too long (more than 4096 bytes)"},
        BoundCase{"EndlessLine", Flood(std::string(65536, 'e'), 16),
                  "Reply line too long (more than 4096 bytes)"},
        BoundCase{"SlowContinuationLines", Drip(),
                  "Time-out waiting for the server's reply"}),
    testing_gw::ParamName());

// A plain TEST can share the fixture's name because the parametrised tests are registered under
// "Hostile/SmtpReplyBounds", a different suite.
TEST(SmtpReplyBounds, RepliesJustWithinTheBoundsAreRead) {
  // 99 continuation lines and the closing one make exactly 100. The only AUTH line is the
  // hundredth, so finding PLAIN proves that the reply was read to its end.
  std::string hundred_lines;
  for (int i = 0; i < 99; ++i) hundred_lines += "250-X-EXTENSION-" + std::to_string(i) + "\r\n";
  hundred_lines += "250 AUTH PLAIN\r\n";
  // The greeting has 4 + 4092 = 4096 bytes, the longest line allowed. The third reply answers the
  // QUIT.
  SmtpSink sink(Scripted(RepliesInTurn(
      {"220 " + std::string(4092, 'g') + "\r\n", hundred_lines, "221 bye\r\n"})));
  Client c(sink);
  ASSERT_TRUE(c.smtp.Open()) << c.smtp.ErrorMessage();
  EXPECT_EQ(c.smtp.ServerAuthMechanisms(), std::vector<std::string>{"PLAIN"});
  c.smtp.Quit();
}

// Two kinds of failure are kept apart: a well-formed refusal makes Open return false, while a
// malformed reply or a failed TLS handshake raises ESmtpError. ErrorMessage has to hold the cause
// in both.
struct OpenCase {
  std::string name;
  std::vector<std::string> replies;  // greeting first, then one per command
  SmtpAuthType auth;
  bool throws;        // ESmtpError, else Open returns false
  std::string error;  // part of the error text
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class SmtpFailedOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(SmtpFailedOpen, ClosesTheConnection) {
  const OpenCase& oc = GetParam();
  // The sink gives the replies in order whatever the client sends, so a case must list them in the
  // order of the client's commands.
  SmtpSink sink(Scripted(RepliesInTurn(oc.replies)));
  Client c(sink);
  c.smtp.SetReplyTimeout(300ms);
  c.smtp.SetAuthType(oc.auth);
  std::string thrown;
  // Starts as true so that only Open's own return value can make it false. After an exception it
  // is still true, and `thrown` tells the outcome instead.
  bool opened = true;
  try {
    opened = c.smtp.Open();
  } catch (const net::ESmtpError& e) {
    thrown = e.what();
  }
  // Fails only when Open returned true without raising anything.
  EXPECT_FALSE(opened && thrown.empty());
  EXPECT_EQ(!thrown.empty(), oc.throws) << thrown;
  EXPECT_THAT(c.smtp.ErrorMessage(), HasSubstr(oc.error));
  EXPECT_FALSE(c.smtp.Connected());
  // The session has to be on record before it is indexed below; the ASSERT stops the test if it
  // never arrives.
  ASSERT_TRUE(sink.WaitForSessions(1));
  // Connected() is only the client's own view. This checks from the server's side that the
  // connection was really closed.
  EXPECT_TRUE(sink.Sessions()[0].client_closed) << sink.Sessions()[0].transcript;
}

const char kHello[] = "220 hello\r\n";
// One script entry can hold several lines; together they are the single reply to EHLO.
const char kEhloPlain[] = "250-sink\r\n250 AUTH PLAIN\r\n";
const char kEhloStartTls[] = "250-sink\r\n250 STARTTLS\r\n";
const char kBye[] = "221 bye\r\n";

// In the cases refused after the greeting, a closing kBye is there to answer a QUIT; the cases
// that raise an error have none. EhloAndHeloRefused expects the text of the second refusal, 550,
// and not the 502 given to EHLO. StartTlsRefused shows that a server which offers STARTTLS and
// then declines it makes Open fail. In StartTlsHandshakeFails the script ends after "220 go
// ahead", so the handshake gets no proper answer.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SmtpFailedOpen,
    testing::Values(
        OpenCase{"GreetingRefused", {"554 5.3.2 no service\r\n"}, SmtpAuthType::kNone, false,
                 "554 5.3.2 no service"},
        OpenCase{"GreetingNotSmtp", {"hello there\r\n"}, SmtpAuthType::kNone, true,
                 "Invalid reply from the server: hello there"},
        OpenCase{"GreetingShortLine", {"22\r\n"}, SmtpAuthType::kNone, true,
                 "Invalid reply from the server: 22"},
        OpenCase{"GreetingEmptyLine", {"\r\n"}, SmtpAuthType::kNone, true,
                 "Invalid reply from the server"},
        OpenCase{"LetterInCode", {"2x0 hello\r\n"}, SmtpAuthType::kNone, true,
                 "Invalid reply from the server: 2x0 hello"},
        OpenCase{"FourDigitCode", {"2200 hello\r\n"}, SmtpAuthType::kNone, true,
                 "Invalid reply from the server: 2200 hello"},
        OpenCase{"CodeChangesInGreeting", {"220-hello\r\n554 go away\r\n"}, SmtpAuthType::kNone,
                 true, "Invalid reply from the server: 554 go away"},
        OpenCase{"EhloAndHeloRefused", {kHello, "502 no\r\n", "550 no helo\r\n", kBye},
                 SmtpAuthType::kNone, false, "550 no helo"},
        OpenCase{"CodeChangesInEhlo", {kHello, "250-sink\r\n550 no\r\n"}, SmtpAuthType::kNone,
                 true, "Invalid reply from the server: 550 no"},
        OpenCase{"StartTlsRefused", {kHello, kEhloStartTls, "454 4.7.0 no TLS\r\n", kBye},
                 SmtpAuthType::kNone, false, "454 4.7.0 no TLS"},
        OpenCase{"StartTlsHandshakeFails", {kHello, kEhloStartTls, "220 go ahead\r\n"},
                 SmtpAuthType::kNone, true, "TLS handshake"},
        OpenCase{"AuthRefused", {kHello, kEhloPlain, "535 5.7.8 no\r\n", kBye},
                 SmtpAuthType::kPlain, false, "535 5.7.8 no"},
        OpenCase{"AuthAnswerMalformed", {kHello, kEhloPlain, "what?\r\n"}, SmtpAuthType::kPlain,
                 true, "Invalid reply from the server: what?"}),
    testing_gw::ParamName());

// "250" alone ends a reply as well as "250 text" does; as an EHLO line it
// names no extension.
TEST(SmtpBareReplyCode, EndsTheEhloReplyWithoutAnExtension) {
  // In the third reply the bare "250" stands in the middle and already ends the reply, so the
  // STARTTLS line after it no longer belongs to the EHLO answer.
  const std::vector<std::string> ehlo_replies = {"250\r\n", "250-sink\r\n250-AUTH PLAIN\r\n250\r\n",
                                                 "250-sink\r\n250\r\n250 STARTTLS\r\n"};
  for (const std::string& ehlo : ehlo_replies) {
    SCOPED_TRACE(ehlo);
    SmtpSink sink(Scripted(RepliesInTurn({kHello, ehlo, kBye})));
    Client c(sink);
    c.smtp.SetTlsMode(net::TlsMode::kOff);
    ASSERT_TRUE(c.smtp.Open()) << c.smtp.ErrorMessage();
    // The expected count follows from the text itself: one mechanism for the second reply, none
    // for the other two.
    EXPECT_EQ(c.smtp.ServerAuthMechanisms().size(), ehlo.find("AUTH") != std::string::npos ? 1u : 0u);
    c.smtp.Quit();
  }
}

// Every form in which the login data could show: the password, its base64
// and every payload sent, without the "=" padding, so that a repeated
// payload is found with or without it.
std::vector<std::string> SecretForms(const std::string& cram_response) {
  // Without a "=" find returns npos and substr keeps the whole string. The user name's 6 bytes
  // encode without padding, while the password's 11 bytes end in one "=".
  auto unpadded = [](std::string b64) { return b64.substr(0, b64.find('=')); };
  // The last form is the PLAIN data before encoding. Its NUL bytes need the explicit length 1,
  // since a string built from the bare literal would be empty. The user name in clear is not among
  // the forms.
  std::vector<std::string> forms = {
      kPassword,
      unpadded(net::Base64Encode(kPassword)),
      unpadded(net::Base64Encode(kUser)),
      unpadded(net::SmtpPlainResponse(kUser, kPassword)),
      std::string("\0", 1) + kUser + std::string("\0", 1) + kPassword,
  };
  // An empty entry must not get in: every text contains the empty string, so the callers'
  // Not(HasSubstr(...)) checks would fail each time.
  if (!cram_response.empty()) forms.push_back(unpadded(cram_response));
  return forms;
}

// `refuse_auth` decides whether Open is expected to fail, which puts the echoed data into an error
// reply instead of a successful one.
struct EchoCase {
  std::string name;
  SmtpAuthType type;
  std::string mechanism;
  bool refuse_auth;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class SmtpEchoingServer : public testing::TestWithParam<EchoCase> {};

TEST_P(SmtpEchoingServer, NeverGetsTheLoginDataIntoTracesOrErrors) {
  const EchoCase& ec = GetParam();
  SmtpSinkOptions o;
  o.auth_mechanisms = {ec.mechanism};
  o.user = kUser;
  o.password = kPassword;
  o.echo_auth = true;
  o.refuse_auth = ec.refuse_auth;
  // Makes the mail fail even after a good login, so that the session yields a second error text to
  // search.
  o.refuse_rcpt = "b@example.com";
  SmtpSink sink(o);
  Client c(sink);
  c.smtp.SetAuthType(ec.type);
  std::string texts;  // everything the client gave out besides the trace
  const bool opened = c.smtp.Open();
  EXPECT_EQ(opened, !ec.refuse_auth);
  // Collected before SendMail, whose failure replaces the error message.
  texts += c.smtp.ErrorMessage() + "\n" + c.smtp.LastReply() + "\n";
  if (opened) {
    net::MailMessage m;
    m.subject = "s";
    m.body = "b";
    EXPECT_FALSE(c.smtp.SendMail("gw@example.com", {"a@example.com", "b@example.com"}, m));
    EXPECT_THAT(c.smtp.ErrorMessage(), HasSubstr("550 5.1.1 <b@example.com>"));
    texts += c.smtp.ErrorMessage() + "\n" + c.smtp.LastReply() + "\n";
  }
  c.smtp.Quit();
  ASSERT_TRUE(sink.WaitForSessions(1));
  const std::string transcript = sink.Sessions()[0].transcript;

  // Stays empty for PLAIN and LOGIN. For the CRAM types the response is computed again from the
  // challenge written here, which must equal the one the sink sends, or the transcript check below
  // fails.
  std::string cram;
  if (ec.mechanism.starts_with("CRAM"))
    cram = net::SmtpCramResponse(ec.type, kUser, kPassword,
                                 net::Base64Encode("<12345.67890@sink.test>"));
  for (const std::string& secret : SecretForms(cram)) {
    // Names the form in a failure message as base64, which keeps the NUL bytes of one form
    // printable.
    SCOPED_TRACE(net::Base64Encode(secret));
    EXPECT_THAT(c.trace, Not(HasSubstr(secret)));
    EXPECT_THAT(texts, Not(HasSubstr(secret)));
  }
  // The server did repeat what it got, and the trace shows where.
  EXPECT_THAT(transcript, HasSubstr(cram.empty() ? std::string(kPassword) : "-" + cram));
  EXPECT_THAT(c.trace, HasSubstr("-********"));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, SmtpEchoingServer,
    testing::Values(EchoCase{"Plain", SmtpAuthType::kPlain, "PLAIN", false},
                    EchoCase{"PlainRefused", SmtpAuthType::kPlain, "PLAIN", true},
                    EchoCase{"Login", SmtpAuthType::kLogin, "LOGIN", false},
                    EchoCase{"LoginRefused", SmtpAuthType::kLogin, "LOGIN", true},
                    EchoCase{"CramMd5", SmtpAuthType::kCramMd5, "CRAM-MD5", false},
                    EchoCase{"CramSha1Refused", SmtpAuthType::kCramSha1, "CRAM-SHA1", true}),
    testing_gw::ParamName());

// The reply is malformed because "bad" is no code, so the server's line itself goes into the
// exception text. The exact comparison also shows that the payload's "=" padding is masked with
// it, which a search for the unpadded forms would not notice.
TEST(SmtpEchoingServer, MalformedAnswerCarryingTheLoginDataIsMaskedInTheError) {
  const std::string payload = net::SmtpPlainResponse(kUser, kPassword);
  SmtpSink sink(Scripted(RepliesInTurn(
      {kHello, kEhloPlain, "bad " + payload + " " + kPassword + "\r\n"})));
  Client c(sink);
  c.smtp.SetAuthType(SmtpAuthType::kPlain);
  std::string thrown;
  try {
    // The return value is not needed: if nothing is raised, `thrown` stays empty and the
    // comparison below fails.
    c.smtp.Open();
  } catch (const net::ESmtpError& e) {
    thrown = e.what();
  }
  EXPECT_EQ(thrown, "Invalid reply from the server: bad ******** ********");
  EXPECT_EQ(c.smtp.ErrorMessage(), thrown);
  for (const std::string& secret : SecretForms(""))
    EXPECT_THAT(c.trace, Not(HasSubstr(secret)));
  EXPECT_FALSE(c.smtp.Connected());
}

}  // namespace
