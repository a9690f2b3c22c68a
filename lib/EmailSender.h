// The mail collector of websyncsvc and cardpaysvc: an error report and a
// debug report that grow during a run, user mails made from the web site's
// messages and the e-mail templates, all sent in one SMTP connection by
// SendAll, with a dump copy of every mail.
//
// Threads: everything runs on the engine thread, except AddError,
// AddErrorMessage and AddDebug, which the log listener calls from any
// thread. The reports are guarded by one lock, held only while a report is
// appended to, copied or cut; never while mailing or logging.
//
// Secrets: the SMTP password is handed to the client only. The client masks
// it, its base64 forms and every login payload in its trace lines and error
// texts, also where the server repeats them, so nothing this object logs or
// puts into a report holds them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/DebugDump.h"
#include "lib/GwOpt.h"

namespace net {
class SmtpClient;
}

// One recipient entry loaded by a synchronisation task.
struct TEMailItem {
  std::string MsgType;  // "a" for every kind, or a kind such as "e" or "w"
  std::string Account;  // an account id, or "0" for every account
  std::string Address;
};

class TEMailUserMessages {
 public:
  // Uses `options` for the SMTP settings, addresses and templates and
  // stores the mail copies with `dumper`; both must outlive this object.
  TEMailUserMessages(TGwOpt& options, TDebugDump& dumper);
  ~TEMailUserMessages();
  TEMailUserMessages(const TEMailUserMessages&) = delete;
  TEMailUserMessages& operator=(const TEMailUserMessages&) = delete;

  // Report entries: the text followed by CR LF CR LF. Any thread.
  void AddError(const std::string& text);
  void AddErrorMessage(const std::string& text);
  void AddDebug(const std::string& text);

  // Appends a recipient entry (addresses are checked when a mail is sent).
  void AddRecipient(const std::string& msg_type, const std::string& account,
                    const std::string& address);
  void ClearRecipients();

  // The kind becomes "e" when `kind` contains "e", else "w" when it contains
  // "w"; otherwise false and nothing happens. Then ParseUserMessage.
  bool AddUserMessage(const std::string& kind, const std::string& message);
  // A message with "###" and a template for its msg_code becomes a queued
  // user mail to the matching recipients; any other goes into the error
  // report.
  void ParseUserMessage(const std::string& message);
  void QueueUserMail(const std::string& recipients, const std::string& subject,
                     const std::string& body);

  // Connects, greets and logs in with the options' SMTP settings. False
  // (with the exception logged) when that fails.
  bool OpenSmtp();
  // QUIT (errors ignored) and drops the client. Always true.
  bool CloseSmtp();
  // Sends one mail over the open connection to the comma-separated list;
  // an empty list goes to FallbackMailbox, or, when that is empty, to the
  // alert addresses. Unfit addresses are refused with a log line. Every
  // mail, sent or not, is dumped (kind "EMAIL", no sequence letters).
  bool SendMail(const std::string& recipients, const std::string& subject,
                const std::string& body);
  // Sends the reports and the queued user mails in one connection. A report
  // is emptied of what was sent once it went out; lines added meanwhile
  // stay. The queue is emptied whenever the connection opened.
  bool SendAll();

  // Header event of the client: marks the body as quoted-printable.
  void SmtpProcessHeader(std::vector<std::string>& lines);
  // Trace event of the client: "SMTP: <text>" when the option asks for
  // traces; lines starting with "WARNING:" are always logged.
  void SmtpDisplay(const std::string& text);

  // Snapshots, for the engines' status and for tests.
  std::string ErrorReport() const;
  std::string DebugReport() const;
  const std::vector<TEMailItem>& Recipients() const { return fRecipients; }
  size_t QueuedMailCount() const { return fMailBodies.size(); }
  const std::string& CurrentKind() const { return fCurrentKind; }

  // Where a mail without recipient goes; empty means the alert addresses.
  // Engine thread only: set between sends, read by SendMail.
  std::string FallbackMailbox;
  // Bound of every SMTP step in seconds; 0 keeps the client's defaults.
  // Engine thread only: set before SendAll, read by OpenSmtp.
  int SmtpTimeoutSeconds = 0;
  // PEM file of trusted certificates for STARTTLS; empty means the system's.
  // Engine thread only: set before SendAll, read by OpenSmtp.
  std::string SmtpCaFile;

 private:
  void AppendReport(std::string& report, const std::string& text);
  // Sends one report; on success cuts what was sent from the front of it.
  bool SendReport(std::string TEMailUserMessages::*report, const std::string& addresses,
                  const char* subject_format);
  void SendQueuedMails(bool& result);
  void StoreMailCopy(const std::string& recipients, const std::string& subject,
                     const std::string& body);
  // The addresses fit to send to; refused ones are logged.
  std::vector<std::string> UsableAddresses(const std::string& recipients);

  TGwOpt& fOptions;
  TDebugDump& fDumper;
  std::unique_ptr<net::SmtpClient> fSmtpClient;
  std::vector<TEMailItem> fRecipients;
  std::string fCurrentKind;

  mutable std::mutex fReportLock;
  std::string fErrorReport;
  std::string fDebugReport;

  std::vector<std::string> fMailBodies;
  std::vector<std::string> fMailSubjects;
  std::vector<std::string> fMailRecipients;
};
