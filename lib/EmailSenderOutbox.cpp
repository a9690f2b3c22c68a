// The collector's side of the outbox: what is collected becomes spool
// files, user mails as batches whose fate follows the rows they were made
// of. Sending is in EmailSenderSmtp.cpp.
#include "kivlib/kivLogs.h"
#include "lib/EmailSender.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

// Turns what the collector holds in memory, reports and user mails, into entries of fOutbox. User
// mails take one of two ways: SpoolUserMessages writes a pending batch, which is later released or
// discarded by the name it returned, while SpoolCollected spools what is still queued without a
// batch. RecoverOutbox settles batches that were left pending. The report texts are shared with
// the log listener, so they are copied and cut under fReportLock.
void TEMailUserMessages::SetOutboxFolder(const std::string& folder) { fOutbox.Open(folder); }

std::string TEMailUserMessages::OutboxFolderFor(const std::string& log_file) {
  return log_file + ".outbox";
}

// The three vectors run in parallel: index i must name the same mail in each. Collected errors
// become one more mail, of kind Report.
std::vector<TOutboxMail> TEMailUserMessages::UserMails() const {
  std::vector<TOutboxMail> mails;
  for (size_t i = 0; i < fMailBodies.size(); ++i)
    mails.push_back({TOutboxKind::User, fMailRecipients[i], fMailSubjects[i], fMailBodies[i]});
  if (!fUserErrors.empty())
    mails.push_back({TOutboxKind::Report, fOptions.MailAlertAddrs,
                     vcl::Format("Error report (%s)", {fOptions.MailName}), fUserErrors});
  return mails;
}

void TEMailUserMessages::DropUserMessages() {
  fMailBodies.clear();
  fMailSubjects.clear();
  fMailRecipients.clear();
  fUserErrors.clear();
}

// The queue is emptied before the write, so a throw leaves nothing behind for the next batch.
// Since a failed write throws, an empty name means there was nothing to spool.
std::string TEMailUserMessages::SpoolUserMessages(const std::vector<std::string>& consumed) {
  const std::vector<TOutboxMail> mails = UserMails();
  DropUserMessages();
  if (mails.empty()) return std::string();
  const std::string batch = fOutbox.SpoolPending(mails, consumed);
  if (batch.empty()) throw vcl::EInOutError("Cannot spool the mails of the messages from DB");
  return batch;
}

void TEMailUserMessages::ReleaseUserMessages(const std::string& batch) { fOutbox.Release(batch); }

void TEMailUserMessages::DiscardUserMessages(const std::string& batch) { fOutbox.Discard(batch); }

void TEMailUserMessages::RecoverOutbox(
    const std::function<bool(const std::vector<std::string>&)>& rows_remain) {
  for (const TOutboxBatch& batch : fOutbox.PendingBatches()) {
    try {
      // While the rows remain, their mails can be made again, so keeping the batch would risk
      // doubles. Once they are gone, the batch holds what was made of them.
      if (rows_remain(batch.Note)) {
        LogFmt("Outbox: mails of an unfinished process discarded, their messages are still in the "
               "database (%s)",
               {batch.Name});
        fOutbox.Discard(batch.Name);
      } else {
        LogFmt("Outbox: mails of a finished process released (%s)", {batch.Name});
        fOutbox.Release(batch.Name);
      }
    } catch (const std::exception& e) {
      LogExceptionFmt(e, "Outbox: batch %s stays pending", {batch.Name});
    }
  }
  const size_t waiting = fOutbox.ReadyMails().size();
  if (waiting > 0) LogFmt("Outbox: %d mails of earlier runs waiting", {static_cast<int>(waiting)});
}

// The lock is not held while the outbox writes. If 120 characters are copied and the listener
// appends 30 meanwhile, erasing the first 120 leaves those 30 for the next report. This relies on
// others only appending. A failed write cuts nothing.
bool TEMailUserMessages::SpoolReport(std::string TEMailUserMessages::*report,
                                     const std::string& addresses, const char* subject_format) {
  std::string text;
  {
    vcl::MutexLock guard(fReportLock);
    text = this->*report;
  }
  if (text.empty()) return true;
  if (!fOutbox.SpoolReport({TOutboxKind::Report, addresses,
                            vcl::Format(subject_format, {fOptions.MailName}), text}))
    return false;
  // Only what was spooled is cut: the listener may have added lines since.
  vcl::MutexLock guard(fReportLock);
  (this->*report).erase(0, text.size());
  return true;
}

void TEMailUserMessages::SpoolCollected() {
  // Entries made outside a batch join the error report.
  if (!fUserErrors.empty()) {
    vcl::MutexLock guard(fReportLock);
    fErrorReport += fUserErrors;
    fUserErrors.clear();
  }
  SpoolReport(&TEMailUserMessages::fErrorReport, fOptions.MailAlertAddrs, "Error report (%s)");
  SpoolReport(&TEMailUserMessages::fDebugReport, fOptions.MailDebugAddrs, "Debug report (%s)");
  // fUserErrors was emptied above, so UserMails adds no second error report here. The queue is
  // dropped only once the spool succeeded.
  if (!fMailBodies.empty() && fOutbox.Spool(UserMails())) DropUserMessages();
}

void TEMailUserMessages::RequestStop() { fStopRequested = true; }
