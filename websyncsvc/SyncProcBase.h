// TSyncProcBase: one synchronisation process of a run, a named, ordered
// list of tasks with an optional initial SQL text.
//
// A process runs its tasks strictly one after another, each step queued
// through its host, so no step calls the next one directly. When its tasks
// are done it runs the on-error command if it failed, mails the database's
// user messages, and commits or rolls back its transaction (option
// db/transactions); then it calls OnDone. The process owns the data that
// flows between its tasks: its variables, its output sections, the last web
// answer and at most one HTTP client.
//
// All of it runs on the engine thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vcl/Exception.h"
#include "vcl/StringList.h"
#include "websyncsvc/SentBody.h"
#include "websyncsvc/StringParams.h"
#include "websyncsvc/SyncConfig.h"
#include "websyncsvc/SyncHost.h"

class TdmBase;
class TSyncClient;
class TSyncTaskBase;

class TSyncProcBase {
 public:
  // Makes the tasks of `config` (the task factory, the listing line).
  // Raises what a task's constructor raises.
  TSyncProcBase(TSyncHost& host, const TSyncProcConfig& config);
  // Frees the tasks still held and a client still held (directly), and
  // drops the process's queued steps.
  ~TSyncProcBase();
  TSyncProcBase(const TSyncProcBase&) = delete;
  TSyncProcBase& operator=(const TSyncProcBase&) = delete;

  // Starts the process: initial SQL, transaction, then the first task. The
  // outcome comes through OnDone, always from a queued step.
  bool StartProcess();
  // Aborts the running HTTP request, when there is one.
  void AbortRequest();

  // Set by the engine before StartProcess.
  std::function<void(TSyncProcBase&)> OnDone;

  const std::string& Name() const { return fName; }
  bool Result() const { return fResult; }
  TSyncHost& Host() { return fHost; }

  // --- For the tasks -------------------------------------------------------

  // The web task's client. CreateClient raises "fSyncClient still active"
  // when one is held; ReleaseClient keeps the request body for the reports
  // and frees the client from a queued step (never inside its own
  // completion), raising "scDone failed fSyncClient not assigned" when none
  // is held.
  TSyncClient& CreateClient(std::function<void(TSyncClient&)> on_done);
  void ReleaseClient();
  // The common error path of the tasks: logs the exception and, for a
  // missing section or an HTTP client error, adds the inconsistent-data
  // texts to the reports.
  void HandleTaskException(const std::exception& error);

  // A row of dorvik.sync_log_data as it is logged and mailed: "[%10s] %s"
  // with the mask and the message.
  static std::string DbMessageLine(const std::string& mask, const std::string& msg);
  // Whether any of `lines` (as DbMessageLine makes them) is among the rows
  // of dorvik.sync_log_data; raises what the query raises.
  static bool DbMessagesRemain(TdmBase& dm, const std::vector<std::string>& lines);

  // Empties the output sections and gives their memory back.
  void ClearOutData();
  // The body of the last web request, secrets masked, for the reports.
  std::string SentData() const { return fSentBody.Text(); }

  TStringParams fVars;
  std::string fOutData;        // output sections, appended by tasks, posted by web tasks
  vcl::TStringList fInLines;   // the last web answer, as lines

 private:
  // The steps, each run from the host's queue.
  void RunTask();
  void TaskDone(TSyncTaskBase& task);
  void AfterTask();
  void FinishProcess();
  void FinishTasks();
  void FreeClient();
  void Queue(void (TSyncProcBase::*step)());

  bool StartTransaction();
  void ProcessFinished(bool outcome);
  void RunOnErrorCommand();
  // Turns the database's messages into mails spooled as a batch, deletes
  // them; the batch's name ("" when none).
  std::string ProcessDbMessages();
  // The rows of dorvik.sync_log_data: the mask and the line.
  static std::vector<std::pair<std::string, std::string>> ReadDbMessages(TdmBase& dm);
  // Commits (releasing `batch`) or rolls back (discarding it).
  bool EndTransaction(bool outcome, const std::string& batch);

  TSyncHost& fHost;
  std::unique_ptr<TSyncClient> fSyncClient;
  // Refers to fOutData, which only grows until ClearOutData detaches it.
  TSentBody fSentBody;
  bool fResult = false;
  std::string fDumpExt = ".txt";
  std::string fName;
  std::string fInitSql;
  std::vector<std::unique_ptr<TSyncTaskBase>> fTasks;
  int fTaskIndex = 0;
  bool fFinishing = false;
  bool fRunning = false;  // from StartProcess until OnDone: its log lines are indented
};
