// "opt_email" and "kesto_alerts": the mail recipients from the site, and
// the partner journal's mails.
#include <string>
#include <vector>

#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "lib/MailAddress.h"
#include "sadata/dBase.h"
#include "vcl/Format.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/SynkTaskClasses.h"

bool TStMailOptions::Execute() {
  Log("Reading email options", 1);
  const bool ok = Attempt([this] {
    TCsvData data(fProcess.fInLines, fSection);
    // Every record is read before the recipients change, so a malformed
    // one leaves the old list in place.
    while (!data.Eof()) data.Next();
    EMailMessages->ClearRecipients();
    for (data.First(); !data.Eof(); data.Next()) {
      const std::string address = data.FieldByName("email");
      if (!IsSafeHeaderAddress(address)) {
        LogFmt("Refused e-mail address \"%s\"", {OutsideData(HeaderValue(address))});
        continue;
      }
      EMailMessages->AddRecipient(data.FieldByName("msg_type"), data.FieldByName("account_id"),
                                  address);
    }
    return true;
  });
  Log("Reading email options finished", -1);
  SetDone(ok);
  return true;
}

TStKestoAlerts::TStKestoAlerts(TSyncProcBase& process, const TSyncTaskConfig& config)
    : TSyncTaskBase(process, config) {
  if (!config.HasEmails) {
    Log("No emails tag found");
    return;
  }
  if (config.Emails.empty()) Log("No email found");
  for (const std::string& email : config.Emails) {
    if (!fRecipients.empty()) fRecipients += ",";
    fRecipients += email;
  }
}

namespace {

struct TJournalRow {
  std::string Id;
  std::string Msg;
  std::string Action;
  std::string Job;  // "job_id (dorvik_id)"
};

const char kJournalQuery[] = "select * from dorvik.sync_kesto_journal where sent=0";

std::vector<TJournalRow> ReadJournal(TdmBase& dm) {
  LogFmt("Executing %s", {kJournalQuery});
  std::vector<TJournalRow> rows;
  TSaDs& query = dm.OpenQuery(kJournalQuery, false);
  for (; !query.Eof(); query.Next()) {
    rows.push_back({query.FieldByName("id").AsString(), query.FieldByName("msg").AsString(),
                    query.FieldByName("acn").AsString(),
                    vcl::Format("%s (%s)", {query.FieldByName("job_id").AsString(),
                                            query.FieldByName("dorvik_id").AsString()})});
  }
  query.Close();
  return rows;
}

// The subject stays one header line whatever the journal holds.
std::string SubjectLine(const TJournalRow& row) {
  std::string subject =
      vcl::Format("Kesto Job %s Action %s has been processed", {row.Job, row.Action});
  for (char& c : subject)
    if (c == '\r' || c == '\n') c = ' ';
  return subject;
}

}  // namespace

bool TStKestoAlerts::Execute() {
  TdmBase& dm = fProcess.Host().DataModule();
  Attempt([&] {
    const std::vector<TJournalRow> rows = ReadJournal(dm);
    const bool smtp_open = !rows.empty() && EMailMessages->OpenSmtp();
    for (size_t i = 0; smtp_open && i < rows.size(); ++i) {
      const TJournalRow& row = rows[i];
      // The id goes into SQL: a row whose id is no number is never mailed,
      // as it could never be marked sent.
      if (!IsDigits(row.Id)) {
        LogFmt("Journal row skipped: id \"%s\" is not a number", {OutsideData(row.Id)}, 0, 1);
        continue;
      }
      if (EMailMessages->SendMail(fRecipients, SubjectLine(row), row.Msg))
        dm.ExecSql("update dorvik.sync_kesto_journal set sent=1 where id=" + row.Id, false);
    }
    return true;
  });
  EMailMessages->CloseSmtp();
  SetDone(true);  // a mail not sent stays unsent and is tried next run
  return true;
}
