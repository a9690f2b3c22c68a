/*
 * Collects alert texts in one string, stores a file copy at each send and mails the whole through
 * an SMTP client made for that send. AddAlert only appends; SendCollected stores, mails and then
 * decides whether the text is kept. That decision rests on how SendAlertMail fails: an exception
 * keeps the text for the next send, while a plain false lets it go. The destructor makes the last
 * send.
 */
#include "bookfeedsvc/EmailSender.h"

#include <exception>
#include <vector>

#include "bookfeedsvc/AlertMailBody.h"
#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/KESTOGwFuncs.h"
#include "kivlib/KIVText.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivRegOptions.h"
#include "net/SmtpClient.h"
#include "vcl/DateTime.h"

TAlertEmail* AlertEmail = nullptr;

namespace {

constexpr int kMailTimeoutSeconds = 100;
constexpr char kSubject[] = "Kesto to Dorvik gateway error report";

// Serves both the send and CheckMailOptions, so the two agree on whether the option holds an
// address.
std::vector<std::string> AddressesOf(const std::string& list) {
  TSplitText split(list);
  split.SetDelimiters(CharSet(" ,;"));
  std::vector<std::string> addresses;
  for (int i = 0; i < split.Count(); ++i) addresses.push_back(split.Items(i));
  return addresses;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

TAlertEmail::~TAlertEmail() { SendCollected(); }

bool TAlertEmail::AddAlert(const std::string& text, const std::string& title) {
  // Written ahead of the new alert and only when one is already there, so the text never starts or
  // ends with a separator.
  if (!fText.empty()) fText += "\r\n\r\n" + std::string(45, '=') + "\r\n";
  fText += vcl::FormatDateTime("yyyy.mm.dd hh:nn:ss", vcl::Now()) + "\r\n";
  if (!title.empty()) fText += title + "\r\n----\r\n";
  fText += text;
  return true;
}

bool TAlertEmail::SendCollected() {
  if (fText.empty()) return true;
  Log("Sending collected alert emails");
  const std::string name = vcl::FormatDateTime("yyyy_mm_dd_hh_nn_ss", vcl::Now()) + "__email.txt";
  // Comes before the mail is tried, so the copy does not depend on the outcome. Text kept after a
  // failure is stored again at the next send, together with the alerts added since.
  const std::string written = SaveEmailFile(name, fText);
  const std::string stored = written.empty() ? name : written;
  bool result = false;
  try {
    result = SendAlertMail(RegOptions->GetString("MailHost"), RegOptions->GetString("MailPort"),
                           RegOptions->GetInteger("MailAuthType"), kMailTimeoutSeconds, fText, kSubject,
                           RegOptions->GetString("MailHelo"), RegOptions->GetString("MailAlertAddr"),
                           RegOptions->GetString("MailFrom"), RegOptions->GetString("MailPass"),
                           RegOptions->GetString("MailUser"));
  } catch (const std::exception& e) {
    // No server to talk to (or no options to reach it by): the alerts stay
    // collected and go out with the next mail, and the cycle goes on.
    LogException(e);
    LogFmt("ERROR: Alert email could bot be sent, message stored in file \"%s\"", {stored});
    return false;
  }
  if (result)
    Log("Alert email sent successfully");
  else
    LogFmt("ERROR: Alert email could bot be sent, message stored in file \"%s\"", {stored});
  // Also reached when SendAlertMail returned false, for instance after a refused login, so that
  // text is not mailed again. Only the exception path above returns before this.
  fText.clear();
  return result;
}

void InitializeEmailSender() { AlertEmail = new TAlertEmail(); }

void FinalizeEmailSender() {
  // Runs the destructor and with it the last send; the pointer is set to null only afterwards.
  delete AlertEmail;
  AlertEmail = nullptr;
}

bool SendAlertMail(const std::string& host, const std::string& port, int authType, int timeout,
                   const std::string& body, const std::string& subject, const std::string& helo,
                   const std::string& addresses, const std::string& from, const std::string& password,
                   const std::string& user) {
  net::SmtpClient client;
  client.SetTimeoutSeconds(timeout);
  client.SetHeloName(helo);
  client.SetHost(host);
  client.SetPort(port);
  client.SetUserName(user);
  client.SetPassword(password);
  client.SetAuthType(net::SmtpAuthTypeFromInt(authType));
  // Declared after client and therefore destroyed before it, so Quit still has a live object. It
  // runs on every way out, including an exception from Open.
  struct Quitter {
    net::SmtpClient& fClient;
    ~Quitter() { fClient.Quit(); }
  } quitter{client};

  // Stays outside the try block: its exception has to reach SendCollected, which then keeps the
  // text. Caught below, it would become false and the text would be cleared.
  if (!client.Open()) return false;
  try {
    const std::vector<std::string> recipients = AddressesOf(addresses);
    if (recipients.empty()) {
      Log("ERROR: no email address");
      return false;
    }
    LogFmt("Recipients: %s", {Joined(recipients)});
    net::MailMessage message;
    message.from = from;
    message.to = recipients.front();  // the others are named in the envelope only
    message.subject = subject;
    // Has to precede SendMail, since it sets both the encoded body and the header that tells the
    // reader how to decode it.
    SetAlertMailBody(client, message, body);
    if (client.SendMail(from, recipients, message)) return true;
    LogFmt("SmtpClient error: \"%s\"", {OutsideData(client.ErrorMessage())});
    return false;
  } catch (const std::exception&) {
    // Once the session is open, an exception counts as a failed attempt like a refusal, and
    // SendCollected logs it as such.
    return false;
  }
}

void CheckMailOptions() {
  // MailUser and MailPass are not looked at, so leaving out the login brings no warning.
  const bool complete = !RegOptions->GetString("MailHost").empty() && !RegOptions->GetString("MailPort").empty() &&
                        !RegOptions->GetString("MailFrom").empty() && !RegOptions->GetString("MailHelo").empty() &&
                        !AddressesOf(RegOptions->GetString("MailAlertAddr")).empty();
  if (!complete) Log("WARNING: email params not set!!!");
}
