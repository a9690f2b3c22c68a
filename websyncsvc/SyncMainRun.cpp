// One run: its start, its processes one after another, its end. Any step
// that raises ends the run as failed; the next run is scheduled as after
// any other end, so the engine is never left busy.
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "sadata/dBase.h"
#include "vcl/Exception.h"
#include "websyncsvc/SyncConfig.h"
#include "websyncsvc/SyncMain.h"
#include "websyncsvc/SyncProcBase.h"

void TSyncEngine::CMSyncStart() {
  if (IsBusy()) {
    // One run at a time: a start that comes while one is going (a
    // scheduled start and a "start sync" close together) is dropped.
    Log("WARNING: Sync process already running, start request dropped");
    return;
  }
  fSyncFinished = false;
  fSyncDonePosted = false;
  fSyncResult = false;
  BeginRunLog();
  try {
    BeginRun();
  } catch (const std::exception& e) {
    FailRun(e);
  }
}

void TSyncEngine::BeginRun() {
  fSyncResult = LoadOptions() && LoadSyncConfig();
  if (!fSyncResult) {
    PostSyncDone(0);
    return;
  }
  const TGwOpt& o = *GwOptions;
  fDataModule->ConfigureConnection(o.DbVersion, o.DbServer, o.DbPass, o.DbUser, o.DbFile,
                                   o.DbDatabase);
  if (fProcesses.empty()) {
    Log("ERROR: No processes available");
    PostSyncDone(0);
  } else if (fDataModule->saDb().Active() || fDataModule->OpenDb()) {
    RecoverOutbox();
    fProcIndex = 0;
    PostCommand(CM_PROC_RUN, 0);
  } else {
    Log("ERROR: Unable to open DB");
    EMailMessages->AddErrorMessage("Unable to open Database");
    PostSyncDone(0);
  }
  fSyncResult = !fProcesses.empty() && fDataModule->saDb().Active();
}

void TSyncEngine::RecoverOutbox() {
  // A batch left pending by a crash went out for good exactly when its rows
  // were deleted for good.
  EMailMessages->RecoverOutbox([this](const std::vector<std::string>& rows) {
    return TSyncProcBase::DbMessagesRemain(*fDataModule, rows);
  });
}

bool TSyncEngine::LoadSyncConfig() {
  std::vector<TSyncProcConfig> configs;
  if (!::LoadSyncConfig(GwOptions->SyncConfigFile, configs)) return false;
  for (const TSyncProcConfig& config : configs)
    fProcesses.push_back(std::make_unique<TSyncProcBase>(*this, config));
  return true;
}

void TSyncEngine::CMProcRun() {
  TSyncProcBase* process = CurrentProcess();
  if (fSyncFinished || fSyncDonePosted || !process) return;  // the run has ended meanwhile
  try {
    process->OnDone = [this](TSyncProcBase& sender) { ProcessDone(sender); };
    process->StartProcess();
  } catch (const std::exception& e) {
    FailRun(e);
  }
}

void TSyncEngine::ProcessDone(TSyncProcBase& sender) {
  fSyncResult = fSyncResult && sender.Result();
  if (&sender != CurrentProcess()) throw vcl::EAssertionFailed("ProcessDone: not the current process");
  LogFmt("Process \"%s\" done %s", {sender.Name(), ResultWord(sender.Result())});
  PostFreeObject(fProcesses[fProcIndex].release());
  if (sender.Result()) {
    PostCommand(CM_PROC_NEXT, 100);
  } else {
    Log("Process failed - aborting...", 0, 1);
    PostSyncDone(100);
  }
}

void TSyncEngine::CMProcNext() {
  if (fSyncFinished || fSyncDonePosted) return;
  ++fProcIndex;
  if (fProcIndex >= static_cast<int32_t>(fProcesses.size())) fProcIndex = -1;
  if (fProcIndex == -1 || fShutdownRequested)
    PostSyncDone(0);
  else
    PostCommand(CM_PROC_RUN, 0);
}

void TSyncEngine::PostSyncDone(int delay_ms) {
  if (fSyncDonePosted) return;
  fSyncDonePosted = true;
  PostCommand(CM_SYNC_DONE, delay_ms);
}

void TSyncEngine::FailRun(const std::exception& error) {
  LogException(error);
  Log("ERROR: Synchronization step failed - aborting...", 0, 1);
  fSyncResult = false;
  // The processes go now, with their queued steps: none of them runs on.
  ClearProcesses();
  CancelCommand(CM_PROC_NEXT);
  if (fSyncDonePosted && CancelCommand(CM_SYNC_DONE)) fSyncDonePosted = false;
  PostSyncDone(0);
}

void TSyncEngine::CMSyncDone() {
  if (fSyncFinished) {
    Log("WARNING: Sync end without a running sync ignored");
    return;
  }
  try {
    EndRun();
  } catch (const std::exception& e) {
    // Whatever failed, the run ends here, the engine becomes idle and the
    // next run is scheduled.
    LogException(e);
    fLastResult = "Failed " + DateTimeToSyncText(vcl::Now());
    ClearProcesses();
    fSyncFinished = true;
    ScheduleNextSync();
    if (!fActive && fShutdownRequested) PostStop();
  }
}

void TSyncEngine::EndRun() {
  DebugDumper->StoreText("", "", false);
  try {
    fDataModule->CloseDb();
  } catch (const std::exception& e) {
    LogException(e);
    fSyncResult = false;
  }
  const vcl::TDateTime now = vcl::Now();
  StoreRunResult(now, DateTimeToSyncText(now));
  LogFmt("Synchronization finished %s", {ResultWord(fSyncResult)}, -1);
  ClearProcesses();
  FinishRun();
}

void TSyncEngine::ClearProcesses() {
  fProcesses.clear();
  fProcIndex = -1;
}

void TSyncEngine::PostFreeObject(TSyncProcBase* process) {
  // Held here until its CM_FREE_OBJECT, so that an engine destroyed first
  // still frees it.
  fToFree.emplace_back(process);
  plat::PostMessage(Handle(), CM_FREE_OBJECT, reinterpret_cast<plat::WPARAM>(process), 0);
}

void TSyncEngine::CMFreeObject(plat::WPARAM object) {
  std::erase_if(fToFree, [object](const auto& held) {
    return reinterpret_cast<plat::WPARAM>(held.get()) == object;
  });
}

void TSyncEngine::QueueCall(const void* owner, std::function<void()> step) {
  fCalls.emplace_back(owner, std::move(step));
  PostCommand(CM_CALLBACK, 0);
}

void TSyncEngine::CancelCalls(const void* owner) {
  std::erase_if(fCalls, [owner](const auto& call) { return call.first == owner; });
}

void TSyncEngine::CMCallback() {
  // One CM_CALLBACK per queued step; a cancelled step leaves its message
  // with nothing to run, and the steps still run in the order queued.
  if (fCalls.empty()) return;
  std::function<void()> step = std::move(fCalls.front().second);
  fCalls.pop_front();
  try {
    step();
  } catch (const std::exception& e) {
    if (fSyncFinished) throw;
    FailRun(e);
  }
}
