// Sending: the outbox's mails in one SMTP connection per SendAll,
// quoted-printable bodies, a dump copy of every mail.
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/EmailSender.h"
#include "lib/MailAddress.h"
#include "net/QuotedPrintable.h"
#include "net/SecretMask.h"
#include "net/SmtpClient.h"
#include "vcl/Assert.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

// Builds the To header's text: two addresses give "a,b", an empty vector gives "".
std::string JoinAddresses(const std::vector<std::string>& addresses) {
  std::string list;
  for (const std::string& address : addresses) {
    if (!list.empty()) list += ",";
    list += address;
  }
  return list;
}

}  // namespace

// Needs fSmtpClient to be null, so each call must be paired with CloseSmtp, even after a false
// result: a failed open leaves the client object in place.
bool TEMailUserMessages::OpenSmtp() {
  vcl::Assert(!fSmtpClient, "fSmtpClient not nil");
  fSmtpClient = std::make_unique<net::SmtpClient>();
  net::SmtpClient& client = *fSmtpClient;
  // Both callbacks capture this, which holds because the client is owned by this object and
  // dropped in CloseSmtp.
  client.SetOnProcessHeader([this](std::vector<std::string>& lines) { SmtpProcessHeader(lines); });
  client.SetOnDisplay([this](const std::string& text) { SmtpDisplay(text); });
  client.SetHeloName(fOptions.MailHelo);
  client.SetHost(fOptions.MailHost);
  if (!fOptions.MailPort.empty()) client.SetPort(fOptions.MailPort);
  client.SetUserName(fOptions.MailUser);
  client.SetPassword(fOptions.MailPass);
  client.SetAuthType(net::SmtpAuthTypeFromInt(fOptions.MailAuthType));
  if (SmtpTimeoutSeconds > 0) client.SetTimeoutSeconds(SmtpTimeoutSeconds);
  if (!SmtpCaFile.empty()) client.SetCaFile(SmtpCaFile);
  // The client gets the flag's address, not its value, so a RequestStop made after this point is
  // visible to it during the session.
  client.SetStopFlag(&fStopRequested);
  try {
    if (client.Open()) return true;
    // A refused greeting or login would otherwise leave no trace of why.
    LogFmt("SmtpClient error: \"%s\"", {client.ErrorMessage()});
    return false;
  } catch (const std::exception& e) {
    LogException(e, 0, 1);
    return false;
  }
}

// Also valid when no client was made, as when SendAll is stopped before it connects.
bool TEMailUserMessages::CloseSmtp() {
  if (fSmtpClient) fSmtpClient->Quit();
  fSmtpClient.reset();
  return true;
}

// The result may be empty when every address is refused. The log line shows the refused text
// through HeaderValue, not raw.
std::vector<std::string> TEMailUserMessages::UsableAddresses(const std::string& recipients) {
  std::vector<std::string> usable;
  for (const std::string& address : SplitAddressList(recipients)) {
    if (IsSafeHeaderAddress(address))
      usable.push_back(address);
    else
      LogFmt("Refused e-mail address \"%s\"", {HeaderValue(address)});
  }
  return usable;
}

bool TEMailUserMessages::SendMail(const std::string& recipients, const std::string& subject,
                                  const std::string& body) {
  std::string list = vcl::Trim(recipients);
  // The fallback serves only a blank recipient list. A list whose addresses are all refused below
  // does not fall back; it goes on with no address.
  if (list.empty()) list = FallbackMailbox.empty() ? fOptions.MailAlertAddrs : FallbackMailbox;
  const std::vector<std::string> addresses = UsableAddresses(list);
  const std::string clean_subject = HeaderValue(subject);
  bool result = false;
  try {
    vcl::Assert(fSmtpClient != nullptr, "fSmtpClient is nil");
    net::MailMessage message;
    message.from = HeaderValue(fOptions.MailFrom);
    message.to = JoinAddresses(addresses);
    message.reply_to = HeaderValue(fOptions.MailReplyTo);
    message.subject = clean_subject;
    // The encoding must match the Content-Transfer-Encoding line that SmtpProcessHeader adds;
    // change both together.
    message.body = net::QuotedPrintableEncode(body);
    result = fSmtpClient->SendMail(fOptions.MailFrom, addresses, message);
    if (!result) LogFmt("SmtpClient error: \"%s\"", {fSmtpClient->ErrorMessage()});
  } catch (const std::exception&) {
    result = false;
  }
  // Stored whether or not the send succeeded, with the unencoded body and the whole list, refused
  // addresses included.
  StoreMailCopy(HeaderValue(list), clean_subject, body);
  return result;
}

// Recipients and subject arrive already passed through HeaderValue by SendMail; only the From
// value is still cleaned here.
void TEMailUserMessages::StoreMailCopy(const std::string& recipients, const std::string& subject,
                                       const std::string& body) {
  const std::string copy =
      vcl::Format("From: %s\r\nTo: %s\r\nSubject: %s\r\n-----------\r\n%s",
                  {HeaderValue(fOptions.MailFrom), recipients, subject, body});
  fDumper.SkipNextSequence();
  fDumper.StoreText(copy, "EMAIL", false);
}

bool TEMailUserMessages::SendSpooled(const std::vector<TOutboxEntry>& mails) {
  bool result = true;
  for (size_t i = 0; i < mails.size(); ++i) {
    // Checked before each mail, so a stop falls between two mails. With 5 mails and a stop seen at
    // i = 2, the log counts 3 as staying, the current one included.
    if (fStopRequested) {
      LogFmt("Sending emails stopped: %d mails stay in the outbox",
             {static_cast<int>(mails.size() - i)});
      return false;
    }
    const TOutboxMail& mail = mails[i].Mail;
    if (SendMail(mail.Recipients, mail.Subject, mail.Body)) {
      fOutbox.MarkDone(mails[i]);
      continue;
    }
    result = false;
    // Without a connection the remaining mails would fail too, so the loop ends and leaves them,
    // this one included, unmarked.
    if (!fSmtpClient->Connected()) {
      LogFmt("Sending emails interrupted: %d mails stay in the outbox",
             {static_cast<int>(mails.size() - i)});
      return false;
    }
    // Refused for good (a 5xx reply, or no address to send to): a user mail
    // is dropped; a report stays for the next attempt, as does a mail the
    // server put off (4xx).
    const int code = fSmtpClient->ReplyCode();
    // A user mail answered 550, or failed with code 0, is marked done; one answered 451 stays, and
    // so does a report answered 550. The result is false in all these cases, even when the mail is
    // dropped.
    if (mail.Kind == TOutboxKind::User && (code == 0 || code >= 500)) fOutbox.MarkDone(mails[i]);
  }
  return result;
}

// Spools first and then sends only from the outbox, so mails left by earlier runs go out together
// with the new ones.
bool TEMailUserMessages::SendAll() {
  SpoolCollected();
  const std::vector<TOutboxEntry> mails = fOutbox.ReadyMails();
  // A report text still in memory here means its spooling failed, so an empty outbox counts as
  // success only when both reports are empty.
  if (mails.empty()) return ErrorReport().empty() && DebugReport().empty();
  Log("Sending emails", 1);
  bool result = false;
  if (fStopRequested) {
    LogFmt("Sending emails stopped: %d mails stay in the outbox", {static_cast<int>(mails.size())});
  } else if (OpenSmtp()) {
    try {
      result = SendSpooled(mails);
    } catch (const std::exception& e) {
      LogException(e, 0, 1);
      result = false;
    }
  }
  // Reached on every path past the early return, because the next OpenSmtp asserts that no client
  // is left. The -1 below takes back the indent that "Sending emails" opened.
  CloseSmtp();
  LogFmt("Sending emails finished %s", {ResultWord(result)}, -1);
  return result;
}

void TEMailUserMessages::SmtpProcessHeader(std::vector<std::string>& lines) {
  lines.push_back("Content-Transfer-Encoding: quoted-printable");
}

void TEMailUserMessages::SmtpDisplay(const std::string& text) {
  // The client says "WARNING:" only of a login over a plain session.
  const bool warning = text.rfind("WARNING:", 0) == 0;
  if (!fOptions.MailTrace && !warning) return;
  // Belt and braces over the client's own masking: the configured password
  // never reaches the log.
  LogFmt("SMTP: %s", {net::MaskSecrets(text, {fOptions.MailPass})});
}
