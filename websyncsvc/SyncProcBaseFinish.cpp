// The end of a process: the on-error command, the database's user
// messages, the end of the transaction; and the tasks' common error path.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "platform/process.h"
#include "platform/process_args.h"
#include "sadata/dBase.h"
#include "vcl/DateTime.h"
#include "vcl/Format.h"
#include "websyncsvc/SyncClient.h"
#include "websyncsvc/SyncProcBase.h"

namespace {

// The operator's command runs as a program of its own, never through a
// shell; a ".cmd" script runs through /bin/sh. The caller does not wait:
// the program outlives the process and is nobody's child. How it ended is
// recorded beside the log file ("<log file>.onerror.end"), where the
// service may write, or beside the program when there is no log file.
pid_t StartOperatorCommand(const std::string& command) {
  std::vector<std::string> argv = {command};
  const std::string script = ".cmd";
  if (command.size() > script.size() && command.ends_with(script)) argv = {"/bin/sh", command};
  plat::ProcessOptions options;
  options.input = plat::StreamMode::kNull;
  options.output = plat::StreamMode::kNull;
  options.error = plat::StreamMode::kNull;
  const std::string base = LogFileBase.empty() ? plat::ProgramPath() : LogFileBase;
  return plat::StartDetached(argv, options, base + ".onerror.end");
}

const char kDbMessagesQuery[] = "select mask, msg from dorvik.sync_log_data";

std::string ReportTime() { return vcl::FormatDateTime("dd mmmm yyyy - hh:nn:ss", vcl::Now()); }

}  // namespace

void TSyncProcBase::ProcessFinished(bool outcome) {
  LogFmt("Done process (%s)", {ResultWord(outcome)});
  fResult = outcome;
  if (!outcome) RunOnErrorCommand();
  const std::string batch = ProcessDbMessages();
  if (GwOptions && GwOptions->DbTransactions) {
    fResult = EndTransaction(fResult, batch);
  } else if (EMailMessages) {
    EMailMessages->ReleaseUserMessages(batch);  // the deletion committed by itself
  }
  // After the commit: a mail never goes out for rows that come back.
  if (EMailMessages) EMailMessages->SendAll();
  LogFmt("Process \"%s\" done %s", {fName, ResultWord(fResult)}, -1);
  fRunning = false;
  if (OnDone) OnDone(*this);
}

void TSyncProcBase::RunOnErrorCommand() {
  const std::string command = GwOptions ? GwOptions->DbOnError : "";
  if (command.empty()) return;
  try {
    LogFmt("Executing onerror command \"%s\"", {command});
    const pid_t pid = StartOperatorCommand(command);
    LogFmt("result %d", {static_cast<int>(pid)});
    if (pid < 0) throw vcl::EOSError(LastErrorText());
  } catch (const std::exception& e) {
    LogExceptionFmt(e, "Failed to execute \"%s\"", {command});
  }
}

std::string TSyncProcBase::DbMessageLine(const std::string& mask, const std::string& msg) {
  return vcl::Format("[%10s] %s", {mask, msg});
}

std::vector<std::pair<std::string, std::string>> TSyncProcBase::ReadDbMessages(TdmBase& dm) {
  std::vector<std::pair<std::string, std::string>> rows;
  TSaDs& query = dm.OpenQuery(kDbMessagesQuery, false);
  for (; !query.Eof(); query.Next()) {
    const std::string mask = query.FieldByName("mask").AsString();
    rows.emplace_back(mask, DbMessageLine(mask, query.FieldByName("msg").AsString()));
  }
  query.Close();
  return rows;
}

bool TSyncProcBase::DbMessagesRemain(TdmBase& dm, const std::vector<std::string>& lines) {
  std::set<std::string> present;
  for (const auto& row : ReadDbMessages(dm)) present.insert(row.second);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return present.count(line) > 0; });
}

// The mails are spooled as a batch before the rows' deletion can commit;
// the caller releases or discards the batch by the transaction's end.
std::string TSyncProcBase::ProcessDbMessages() {
  Log("--------------  processing messages from DB -------------------------");
  std::string batch;
  try {
    TdmBase& dm = fHost.DataModule();
    std::vector<std::string> consumed;
    for (const auto& [mask, line] : ReadDbMessages(dm)) {
      Log(OutsideData(line));  // database values
      if (EMailMessages) EMailMessages->AddUserMessage(mask, line);
      consumed.push_back(line);
    }
    if (EMailMessages) batch = EMailMessages->SpoolUserMessages(consumed);
    dm.ExecSql("delete from dorvik.sync_log_data", true);
  } catch (const std::exception& e) {
    const std::string text = vcl::Format("Exception %s with message\"%s\" while getting messages from DB",
                                         {vcl::ExceptionClassName(e), e.what()});
    // The rows stay: what was made of them goes.
    if (EMailMessages) {
      EMailMessages->DropUserMessages();
      EMailMessages->DiscardUserMessages(batch);
      EMailMessages->AddDebug(text);
    }
    batch.clear();
    LogException(e);
  }
  return batch;
}

bool TSyncProcBase::EndTransaction(bool outcome, const std::string& batch) {
  try {
    if (outcome) {
      Log("Commiting transaction");
      fHost.DataModule().saDb().Commit();
      if (EMailMessages) EMailMessages->ReleaseUserMessages(batch);
    } else {
      Log("Rollbacking transaction");
      if (EMailMessages) EMailMessages->AddDebug("Rollbacking transaction in process " + fName);
      if (EMailMessages) EMailMessages->DiscardUserMessages(batch);
      fHost.DataModule().saDb().Rollback();
    }
    return outcome;
  } catch (const std::exception& e) {
    LogException(e);
    if (EMailMessages) EMailMessages->DiscardUserMessages(batch);
    return false;
  }
}

void TSyncProcBase::HandleTaskException(const std::exception& error) {
  LogException(error);
  if (!dynamic_cast<const ESectionNotFound*>(&error) && !dynamic_cast<const ESyncClientError*>(&error))
    return;
  if (!EMailMessages) return;
  const std::string now = ReportTime();
  EMailMessages->AddErrorMessage(
      "WARNING!!! Inconsistent data received.\r\n"
      "The most probable cause is broken internet connection.\r\n\r\n"
      "Please pay attention to this message because it may cause data loss\r\n\r\n" +
      now);
  EMailMessages->AddDebug(vcl::Format(
      "Inconsistent data received.\r\nSent data:\r\n----\r\n%s\r\n----\r\nReceived:\r\n----\r\n%s"
      "\r\n----\r\n\r\n%s\r\n\r\nEnd of report",
      {SentData(), fInLines.Text(), now}));
}
