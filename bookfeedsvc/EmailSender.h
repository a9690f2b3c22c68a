// Alert mails: whatever goes wrong during a cycle is collected as alert
// texts and mailed as one mail to the operators, after a copy has been
// stored in the folder "email" beside the program, so that nothing is lost
// when the mail cannot be sent.
//
// The mail options (MailHost, MailPort, MailAuthType, MailHelo, MailUser,
// MailPass, MailFrom, MailAlertAddr) are read from RegOptions at each send.
//
// Not safe for concurrent use: the service thread during a cycle, the main
// thread at program end.
#pragma once

#include <string>

class TAlertEmail {
 public:
  TAlertEmail() = default;
  // Sends what is still collected (SendCollected).
  ~TAlertEmail();
  TAlertEmail(const TAlertEmail&) = delete;
  TAlertEmail& operator=(const TAlertEmail&) = delete;

  // Appends one alert: after an earlier one a separator (CR LF CR LF, 45
  // "=", CR LF); the local time "yyyy.mm.dd hh:nn:ss" and CR LF; the title
  // and CR LF "----" CR LF when a title is given; the text as it stands.
  // Returns true.
  bool AddAlert(const std::string& text, const std::string& title);

  // Stores the collected text under "email/yyyy_mm_dd_hh_nn_ss__email.txt"
  // (or the first free name after it), mails it, and empties the
  // collection. True when nothing was collected or the mail went out. When
  // the mail server cannot even be reached, the failure is logged and the
  // text stays collected for the next send; nothing is raised.
  bool SendCollected();

  const std::string& Collected() const { return fText; }

 private:
  std::string fText;
};

// The program's one collection; null before InitializeEmailSender and after
// FinalizeEmailSender.
extern TAlertEmail* AlertEmail;
void InitializeEmailSender();
// Frees AlertEmail, which sends what is still collected; RegOptions must
// still exist.
void FinalizeEmailSender();

// Sends `body` as one mail, in the form AlertMailBody.h gives it (the
// later build: quoted-printable, every "=", control character and byte
// above "~" escaped, soft line breaks after at most 75 characters, with
// "Content-Transfer-Encoding: quoted-printable"; the earlier build: the
// plain text); every address of
// `addresses` (separated by blanks, commas or semicolons) an envelope
// recipient, the first one the To header; `from` the From header and the
// envelope sender; `authType` numbered as the option MailAuthType;
// `timeout` in seconds for every step. STARTTLS with certificate checks
// whenever the server offers it. True when the server accepted the mail;
// QUIT is sent in every case. Raises ESmtpError when the connection to the
// server cannot be opened (not reached, broken off, or a bad certificate);
// a refused greeting or login gives false.
bool SendAlertMail(const std::string& host, const std::string& port, int authType, int timeout,
                   const std::string& body, const std::string& subject, const std::string& helo,
                   const std::string& addresses, const std::string& from, const std::string& password,
                   const std::string& user);

// Logs "WARNING: email params not set!!!" unless MailHost, MailPort,
// MailFrom, MailAlertAddr and MailHelo are set and MailAlertAddr holds an
// address. Sending is tried either way.
void CheckMailOptions();
