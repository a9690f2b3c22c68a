// One run: its start (options, payment object, connection), the payment
// run, its end. A step that raises ends the run as failed; the next run is
// scheduled as after any other end.
#include <exception>

#include "cardpaysvc/CcDataModule.h"
#include "cardpaysvc/SyncMain.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/AppConsts.h"
#include "vcl/DateTime.h"

void TCcEng::CMSyncStart() {
  if (!fActive) return;
  if (fRunOpen) {
    Log("WARNING: Sync process already running, start request dropped");
    return;
  }
  fRunOpen = true;
  fSyncResult = false;
  BeginRunLog();
  try {
    BeginRun();
  } catch (const std::exception& e) {
    LogException(e);
    Log("ERROR: Synchronization step failed - aborting...");
    fSyncResult = false;
    PostCommand(CM_SYNC_DONE, 0);
  }
}

void TCcEng::BeginRun() {
  fSyncResult = LoadOptions();
  if (!fSyncResult) {
    PostCommand(CM_SYNC_DONE, 0);
    return;
  }
  fPayment = std::make_unique<TMerrowPayment>(*fDataModule, fPause);
  const TGwOpt& o = *GwOptions;
  fDataModule->ConfigureConnection(o.DbVersion, o.DbServer, o.DbPass, o.DbUser, o.DbFile, o.DbDatabase);
  if (fDataModule->saDb().Active() || fDataModule->OpenDb()) {
    fProcIndex = 0;
    PostCommand(CM_PROC_RUN, 0);
  } else {
    Log("ERROR: Unable to open DB");
    PostCommand(CM_SYNC_DONE, 0);
  }
  fSyncResult = fDataModule->saDb().Active();
}

void TCcEng::CMProcRun() {
  if (!fRunOpen || !fPayment) return;
  // A run that an exception stopped counts as failed.
  const bool completed = fPayment->Execute();
  fSyncResult = fSyncResult && completed;
  PostCommand(CM_SYNC_DONE, 100);
}

void TCcEng::CMSyncDone() {
  if (!fRunOpen) {
    Log("WARNING: Sync end without a running sync ignored");
    return;
  }
  try {
    EndRun();
  } catch (const std::exception& e) {
    // Whatever failed, the run ends here and the next one is scheduled.
    LogException(e);
    fRunOpen = false;
    fPayment.reset();
    fLastResult = "Failed ";
    ScheduleNextSync();
    if (!fActive && fShutdownRequested) PostStop();
  }
}

void TCcEng::EndRun() {
  DebugDumper->StoreText("", "", false);
  if (!ReleaseRun()) fSyncResult = false;
  fRunOpen = false;
  StoreRunResult(vcl::Now(), "");
  LogFmt("Synchronization finished %s", {ResultWord(fSyncResult)}, -1);
  FinishRun();
}

bool TCcEng::ReleaseRun() {
  fPayment.reset();
  try {
    fDataModule->CloseDb();
    return true;
  } catch (const std::exception& e) {
    LogException(e);
    return false;
  }
}
