// Sending: one SMTP connection per SendAll, quoted-printable bodies, a dump
// copy of every mail.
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

// The comma goes before every address but the first, so one address comes out unchanged and none
// gives an empty string.
std::string JoinAddresses(const std::vector<std::string>& addresses) {
  std::string list;
  for (const std::string& address : addresses) {
    if (!list.empty()) list += ",";
    list += address;
  }
  return list;
}

}  // namespace

// Creates and configures the client, then connects. On false the client still exists, so the
// caller must run CloseSmtp before the next call, or the assert on the first line fails.
bool TEMailUserMessages::OpenSmtp() {
  vcl::Assert(!fSmtpClient, "fSmtpClient not nil");
  fSmtpClient = std::make_unique<net::SmtpClient>();
  net::SmtpClient& client = *fSmtpClient;
  client.SetOnProcessHeader([this](std::vector<std::string>& lines) { SmtpProcessHeader(lines); });
  client.SetOnDisplay([this](const std::string& text) { SmtpDisplay(text); });
  client.SetHeloName(fOptions.MailHelo);
  client.SetHost(fOptions.MailHost);
  // The port, timeout and CA file are passed on only when configured; otherwise the client keeps
  // its own settings.
  if (!fOptions.MailPort.empty()) client.SetPort(fOptions.MailPort);
  client.SetUserName(fOptions.MailUser);
  client.SetPassword(fOptions.MailPass);
  client.SetAuthType(net::SmtpAuthTypeFromInt(fOptions.MailAuthType));
  if (SmtpTimeoutSeconds > 0) client.SetTimeoutSeconds(SmtpTimeoutSeconds);
  if (!SmtpCaFile.empty()) client.SetCaFile(SmtpCaFile);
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

// Quit comes before the reset because it needs the client object. Without a client both steps do
// nothing.
bool TEMailUserMessages::CloseSmtp() {
  if (fSmtpClient) fSmtpClient->Quit();
  fSmtpClient.reset();
  return true;
}

// Filters a recipient list address by address: one refused entry is logged and left out while the
// others still get the mail.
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

// Sends over the connection that OpenSmtp made. A blank recipient list goes to FallbackMailbox, or
// to MailAlertAddrs when that is empty too.
bool TEMailUserMessages::SendMail(const std::string& recipients, const std::string& subject,
                                  const std::string& body) {
  std::string list = vcl::Trim(recipients);
  if (list.empty()) list = FallbackMailbox.empty() ? fOptions.MailAlertAddrs : FallbackMailbox;
  const std::vector<std::string> addresses = UsableAddresses(list);
  // Cleaned once, so the mail and its dump copy carry the same subject.
  const std::string clean_subject = HeaderValue(subject);
  bool result = false;
  try {
    vcl::Assert(fSmtpClient != nullptr, "fSmtpClient is nil");
    net::MailMessage message;
    message.from = HeaderValue(fOptions.MailFrom);
    message.to = JoinAddresses(addresses);
    message.reply_to = HeaderValue(fOptions.MailReplyTo);
    message.subject = clean_subject;
    message.body = net::QuotedPrintableEncode(body);
    result = fSmtpClient->SendMail(fOptions.MailFrom, addresses, message);
    if (!result) LogFmt("SmtpClient error: \"%s\"", {fSmtpClient->ErrorMessage()});
  } catch (const std::exception&) {
    result = false;
  }
  StoreMailCopy(HeaderValue(list), clean_subject, body);
  return result;
}

// Writes the headers and the body as readable text, before quoted-printable encoding, so the dump
// differs from what goes over the wire.
void TEMailUserMessages::StoreMailCopy(const std::string& recipients, const std::string& subject,
                                       const std::string& body) {
  const std::string copy =
      vcl::Format("From: %s\r\nTo: %s\r\nSubject: %s\r\n-----------\r\n%s",
                  {HeaderValue(fOptions.MailFrom), recipients, subject, body});
  fDumper.SkipNextSequence();
  fDumper.StoreText(copy, "EMAIL", false);
}

// Takes the report as a member pointer so that one routine serves both the error and the debug
// report. True means that nothing was there or that it was sent; on false the text stays whole for
// the next SendAll.
bool TEMailUserMessages::SendReport(std::string TEMailUserMessages::*report,
                                    const std::string& addresses, const char* subject_format) {
  std::string sent;
  {
    // Held only for the copy. SendMail waits for the server and writes log lines itself, and the
    // log listener adds to these reports, so the lock must not be held across it.
    std::lock_guard<std::mutex> guard(fReportLock);
    sent = this->*report;
  }
  if (sent.empty()) return true;
  if (!SendMail(addresses, vcl::Format(subject_format, {fOptions.MailName}), sent)) return false;
  // Only what went out is removed: the listener may have added lines since.
  std::lock_guard<std::mutex> guard(fReportLock);
  (this->*report).erase(0, sent.size());
  return true;
}

// One failed mail does not stop the rest. The flag is only ever lowered, so a failure of the
// reports before it is not overwritten.
void TEMailUserMessages::SendQueuedMails(bool& result) {
  for (size_t i = 0; i < fMailBodies.size(); ++i) {
    if (!SendMail(fMailRecipients[i], fMailSubjects[i], fMailBodies[i])) result = false;
  }
}

// Sends straight from memory: error report, debug report, then the queued user mails, all over one
// connection. With nothing to send it returns true without connecting.
bool TEMailUserMessages::SendAll() {
  {
    std::lock_guard<std::mutex> guard(fReportLock);
    if (fErrorReport.empty() && fDebugReport.empty() && fMailBodies.empty()) return true;
  }
  Log("Sending emails", 1);
  bool result = OpenSmtp();
  if (result) {
    try {
      if (!SendReport(&TEMailUserMessages::fErrorReport, fOptions.MailAlertAddrs,
                      "Error report (%s)"))
        result = false;
      if (!SendReport(&TEMailUserMessages::fDebugReport, fOptions.MailDebugAddrs,
                      "Debug report (%s)"))
        result = false;
      SendQueuedMails(result);
    } catch (const std::exception& e) {
      LogException(e, 0, 1);
      result = false;
    }
    // Runs after an exception too, so once a connection was opened each queued mail is cleared
    // whatever its result. If OpenSmtp failed this block is skipped and the queue stays for the
    // next SendAll.
    fMailBodies.clear();
    fMailSubjects.clear();
    fMailRecipients.clear();
  }
  // Also needed after a failed OpenSmtp, which leaves its client object behind.
  CloseSmtp();
  LogFmt("Sending emails finished %s", {ResultWord(result)}, -1);
  return result;
}

// Declares the encoding that SendMail applies to the body; without this line readers would show
// the quoted-printable escapes as text.
void TEMailUserMessages::SmtpProcessHeader(std::vector<std::string>& lines) {
  lines.push_back("Content-Transfer-Encoding: quoted-printable");
}

// With MailTrace off only texts that begin with "WARNING:" pass.
void TEMailUserMessages::SmtpDisplay(const std::string& text) {
  const bool warning = text.rfind("WARNING:", 0) == 0;
  if (!fOptions.MailTrace && !warning) return;
  // Belt and braces over the client's own masking: the configured password
  // never reaches the log.
  LogFmt("SMTP: %s", {net::MaskSecrets(text, {fOptions.MailPass})});
}
