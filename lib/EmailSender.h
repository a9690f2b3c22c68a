// The mail collector of websyncsvc and cardpaysvc: an error report and a
// debug report that grow during a run, user mails made from the web site's
// messages and the e-mail templates, all sent in one SMTP connection by
// SendAll, with a dump copy of every mail.
//
// Every mail goes through the outbox (lib/MailOutbox.h) before it is sent:
// SendAll spools what was collected, then sends the outbox's mails one by
// one, each removed once the server accepted it. The user mails made from
// database rows are spooled as a pending batch before the rows' deletion
// commits (SpoolUserMessages), and go out only once the caller releases
// the batch after the commit; a rollback discards it.
//
// Threads: everything runs on the engine thread, except AddError,
// AddErrorMessage and AddDebug, which the log listener calls from any
// thread, and RequestStop (any thread). The reports are guarded by one
// lock, held only while a report is appended to, copied or cut; never while
// mailing or logging.
//
// Secrets: the SMTP password is handed to the client only. The client masks
// it, its base64 forms and every login payload in its trace lines and error
// texts, also where the server repeats them, so nothing this object logs or
// puts into a report holds them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/DebugDump.h"
#include "lib/GwOpt.h"
#include "lib/MailOutbox.h"
#include "vcl/Mutex.h"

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
  // user mail to the matching recipients; any other becomes an error report
  // entry kept with the user mails (UserErrorReport), so that it shares
  // their fate.
  void ParseUserMessage(const std::string& message);
  void QueueUserMail(const std::string& recipients, const std::string& subject,
                     const std::string& body);

  // The spool folder: `folder` (made 0700), "" for an outbox in memory.
  // Call once the service's log file is known, before anything is sent.
  void SetOutboxFolder(const std::string& folder);
  // The service's own spool folder, beside its log file.
  static std::string OutboxFolderFor(const std::string& log_file);
  // Spools the queued user mails and the user error entries as a pending
  // batch noting `consumed`, the rows they were made of; empties both. The
  // batch's name, "" when nothing was queued. Raises EInOutError when the
  // batch cannot be written (both are emptied all the same: the rows stay
  // where they were and make them again).
  std::string SpoolUserMessages(const std::vector<std::string>& consumed);
  // The rows' deletion committed: the batch goes out with the next SendAll.
  void ReleaseUserMessages(const std::string& batch);
  // The rows are back: the batch never goes out.
  void DiscardUserMessages(const std::string& batch);
  // Forgets the queued user mails and user error entries.
  void DropUserMessages();
  // For a run's start: decides each batch a crash left pending, discarding
  // it when `rows_remain` says its rows are still there and releasing it
  // otherwise (a batch whose check raises stays pending); then logs how many
  // mails of earlier runs wait in the outbox.
  void RecoverOutbox(const std::function<bool(const std::vector<std::string>&)>& rows_remain);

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
  // Spools the reports (what was cut from them; lines added meanwhile stay)
  // and the user mails queued outside a batch, then sends the outbox in one
  // connection, checking for a stop between mails. A mail leaves the outbox
  // once the server accepted it; a user mail the server refuses for good is
  // dropped; a report stays, and so does everything after a connection that
  // failed. True when the outbox is empty afterwards. Nothing collected and
  // nothing in the outbox: true at once, nothing logged.
  bool SendAll();
  // Ends mailing: SendAll stops between mails and sends nothing more, and
  // an SMTP step under way ends within about 100 ms. Any thread; for good.
  void RequestStop();
  bool StopRequested() const { return fStopRequested.load(); }

  // Header event of the client: marks the body as quoted-printable.
  void SmtpProcessHeader(std::vector<std::string>& lines);
  // Trace event of the client: "SMTP: <text>" when the option asks for
  // traces; lines starting with "WARNING:" (a login over a plain session)
  // are always logged.
  void SmtpDisplay(const std::string& text);

  // Snapshots, for the engines' status and for tests.
  std::string ErrorReport() const;
  std::string DebugReport() const;
  const std::vector<TEMailItem>& Recipients() const { return fRecipients; }
  size_t QueuedMailCount() const { return fMailBodies.size(); }
  const std::string& UserErrorReport() const { return fUserErrors; }
  // The ready mails in the outbox, not yet sent, in order.
  std::vector<TOutboxEntry> OutboxMails() { return fOutbox.ReadyMails(); }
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
  void AppendReport(std::string TEMailUserMessages::*report, const std::string& text);
  // The collected reports and loose user mails into the outbox.
  void SpoolCollected();
  bool SpoolReport(std::string TEMailUserMessages::*report, const std::string& addresses,
                   const char* subject_format);
  // The queued user mails and the user error entries as outbox mails.
  std::vector<TOutboxMail> UserMails() const;
  // Sends the outbox's ready mails over the open connection.
  bool SendSpooled(const std::vector<TOutboxEntry>& mails);
  void StoreMailCopy(const std::string& recipients, const std::string& subject,
                     const std::string& body);
  // The addresses fit to send to; refused ones are logged.
  std::vector<std::string> UsableAddresses(const std::string& recipients);

  TGwOpt& fOptions;
  TDebugDump& fDumper;
  std::unique_ptr<net::SmtpClient> fSmtpClient;
  std::vector<TEMailItem> fRecipients;
  std::string fCurrentKind;

  mutable vcl::Mutex fReportLock;
  std::string fErrorReport GUARDED_BY(fReportLock);
  std::string fDebugReport GUARDED_BY(fReportLock);

  std::vector<std::string> fMailBodies;
  std::vector<std::string> fMailSubjects;
  std::vector<std::string> fMailRecipients;
  std::string fUserErrors;  // error report entries made from user messages

  TMailOutbox fOutbox;
  std::atomic<bool> fStopRequested{false};  // set by RequestStop, never cleared
};
