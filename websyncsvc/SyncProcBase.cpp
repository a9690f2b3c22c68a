// The life of a process: its tasks made from the configuration, the start,
// and the task steps, each queued through the host.
#include "websyncsvc/SyncProcBase.h"

#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/AppConsts.h"
#include "sadata/dBase.h"
#include "vcl/Quoting.h"
#include "websyncsvc/SyncClient.h"
#include "websyncsvc/SyncTaskBase.h"

TSyncProcBase::TSyncProcBase(TSyncHost& host, const TSyncProcConfig& config)
    : fHost(host), fName(config.Name), fInitSql(config.InitSql) {
  fVars.SetValue("db_username", GwOptions ? GwOptions->DbUser : "");
  Log("TSyncProcBase \"" + fName + "\" creating", 1);
  std::string listing;
  try {
    for (const TSyncTaskConfig& task_config : config.Tasks) {
      std::unique_ptr<TSyncTaskBase> task = CreateTask(*this, task_config);
      if (!task) continue;
      if (!listing.empty()) listing += ", ";
      listing += std::string(task->ClassName()) + ": " + vcl::AnsiQuotedStr(task->Name(), '"');
      fTasks.push_back(std::move(task));
    }
  } catch (...) {
    Log(listing);
    Log("Finished creating tasks", -1);
    throw;
  }
  Log(listing);
  Log("Finished creating tasks", -1);
}

TSyncProcBase::~TSyncProcBase() {
  // A process freed before its end gives back the indent of its start.
  Log("TSyncProcBase.Destroy", fRunning ? -1 : 0);
  fHost.CancelCalls(this);
  fTasks.clear();
  fSyncClient.reset();  // directly: the engine may no longer run its queue
  Log("TSyncProcBase.Destroy finished");
}

void TSyncProcBase::Queue(void (TSyncProcBase::*step)()) {
  fHost.QueueCall(this, [this, step] { (this->*step)(); });
}

bool TSyncProcBase::StartProcess() {
  Log("Process \"" + fName + "\" Starting", 1);
  fRunning = true;
  bool ok = true;
  if (!fInitSql.empty()) {
    Log("Initialization:\r\n" + fInitSql);
    ok = fHost.DataModule().ExecSql(fInitSql, false);
  }
  if (ok && GwOptions && GwOptions->DbTransactions) ok = StartTransaction();
  if (!ok) {
    fResult = false;
    FinishProcess();
    return false;
  }
  if (DebugDumper) DebugDumper->SetExtension(fDumpExt);
  fTaskIndex = 0;
  if (fTasks.empty()) {
    Log("Task processing finished");  // nothing to do is done: success
    fResult = true;
    FinishProcess();
  } else {
    Queue(&TSyncProcBase::RunTask);
  }
  return true;
}

bool TSyncProcBase::StartTransaction() {
  Log("Starting transaction");
  try {
    fHost.DataModule().saDb().StartTransaction();
    return true;
  } catch (const std::exception& e) {
    LogException(e);
    return false;
  }
}

void TSyncProcBase::RunTask() {
  if (fFinishing) return;  // a task failed while it started
  TSyncTaskBase& task = *fTasks[fTaskIndex];
  Log("Starting task \"" + task.Name() + "\"");
  bool started = false;
  try {
    task.OnDone = [this](TSyncTaskBase& done) { TaskDone(done); };
    started = task.Execute();
    LogFmt("Task \"%s\" started %s", {task.Name(), ResultWord(started)});
  } catch (const std::exception& e) {
    LogException(e);
  }
  if (!started) {
    Log("Aborting process (execute next)");
    fResult = false;
    FinishProcess();
  }
}

void TSyncProcBase::TaskDone(TSyncTaskBase& task) {
  if (fTaskIndex >= static_cast<int>(fTasks.size()) || fTasks[fTaskIndex].get() != &task)
    throw vcl::EAssertionFailed("TaskDone: the task is not the current one");
  Queue(&TSyncProcBase::AfterTask);
}

void TSyncProcBase::AfterTask() {
  // The process finished meanwhile (a task that completed, then raised).
  if (fFinishing || !fTasks[fTaskIndex]) return;
  const bool result = fTasks[fTaskIndex]->Result();
  LogFmt("Task \"%s\" finished %s", {fTasks[fTaskIndex]->Name(), ResultWord(result)});
  fTasks[fTaskIndex].reset();
  if (!result) {
    Log("Aborting process (task done)");
    fResult = false;
    FinishProcess();
  } else if (fTaskIndex + 1 >= static_cast<int>(fTasks.size())) {
    Log("Task processing finished");
    fResult = true;
    FinishProcess();
  } else {
    ++fTaskIndex;
    Queue(&TSyncProcBase::RunTask);
  }
}

void TSyncProcBase::FinishProcess() {
  if (fFinishing) return;
  fFinishing = true;
  Queue(&TSyncProcBase::FinishTasks);
}

void TSyncProcBase::FinishTasks() {
  for (auto& task : fTasks) task.reset();
  ProcessFinished(fResult);
}

void TSyncProcBase::AbortRequest() {
  if (fSyncClient) fSyncClient->Abort();
}

TSyncClient& TSyncProcBase::CreateClient(std::function<void(TSyncClient&)> on_done) {
  if (fSyncClient) throw vcl::Exception("fSyncClient still active");
  fSentBody = TSentBody();
  Log("Initializing SyncClient");
  try {
    fSyncClient = std::make_unique<TSyncClient>();
  } catch (const std::exception& e) {
    LogExceptionFmt(e, "Unable to initialize SyncClient", {});
    throw;
  }
  // The completion comes inside the client's window message; it runs as a
  // step of the process instead, so what it raises ends the run as any
  // other step does. The client lives until FreeClient, queued after it.
  if (on_done) {
    fSyncClient->OnDone = [this, on_done = std::move(on_done)](TSyncClient& client) {
      fHost.QueueCall(this, [on_done, &client] { on_done(client); });
    };
  }
  return *fSyncClient;
}

void TSyncProcBase::ReleaseClient() {
  Log("Finalizing SyncClient (1)");
  if (!fSyncClient) throw vcl::Exception("scDone failed fSyncClient not assigned");
  // The client is done with the body: it only goes away now.
  fSentBody = fSyncClient->TakeSentBody();
  Queue(&TSyncProcBase::FreeClient);
}

void TSyncProcBase::FreeClient() {
  Log("Finalizing SyncClient (2)");
  fSyncClient.reset();
}

void TSyncProcBase::ClearOutData() {
  fSentBody.Body.Detach();
  std::string().swap(fOutData);
}
