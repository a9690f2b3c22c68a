// The engine's life and its own commands beside TGwEngine's.
#include <utility>

#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "sadata/dBase.h"
#include "vcl/Exception.h"
#include "websyncsvc/SyncMain.h"
#include "websyncsvc/SyncProcBase.h"

// The pipe is opened last, when the data module its commands may lead to already exists. If the
// module cannot be made, the exception is logged and passed on, and no engine results.
TSyncEngine::TSyncEngine(plat::Clock& clock, TRandomSource random)
    : TGwEngine("TSyncEngine", clock, std::move(random)) {
  DebugDumper->FormattedCopies = true;
  DebugDumper->SetSubFolder("sync");
  try {
    fDataModule = std::make_unique<TdmBase>();
  } catch (const std::exception& e) {
    LogFmt("Exception %s with message %s", {vcl::ExceptionClassName(e), OutsideData(e.what())});
    throw;
  }
  CreatePipe();
}

// BeginDestroy is called here because by the time the base destructor runs, this class's members
// and overrides are gone. The data module outlives the processes that use it.
TSyncEngine::~TSyncEngine() {
  BeginDestroy();
  ClearProcesses();
  fToFree.clear();
  fCalls.clear();
  fDataModule.reset();
}

// False tells the caller that the message is none of these three.
bool TSyncEngine::HandleRunCommand(TMessage& message) {
  switch (message.Msg) {
    case CM_PROC_NEXT: CMProcNext(); return true;
    case CM_FREE_OBJECT: CMFreeObject(message.WParam); return true;
    case CM_CALLBACK: CMCallback(); return true;
    default: return false;
  }
}

// Slots may be empty, so the list's size alone does not answer this.
bool TSyncEngine::HoldsProcesses() const {
  for (const auto& process : fProcesses)
    if (process) return true;
  return false;
}

std::string TSyncEngine::ModeLine() const {
  return std::string("Mode: ") + (IsManualMode() ? "Manual" : "Automatic");
}

void TSyncEngine::LogLastRun() {
  LogFmt("last time was %s (%s)", {DateTimeToSyncText(fLastSuccessTime), fLastResult});
}

void TSyncEngine::StartSyncNow() {
  if (!fSyncFinished) return;
  PostCommand(CM_SYNC_START, 500);
}

TSyncProcBase* TSyncEngine::CurrentProcess() const {
  if (fProcIndex < 0 || fProcIndex >= static_cast<int32_t>(fProcesses.size())) return nullptr;
  return fProcesses[fProcIndex].get();
}

// Does nothing when no process is current.
void TSyncEngine::AbortRunningRequest() {
  if (TSyncProcBase* process = CurrentProcess()) process->AbortRequest();
}

TdmBase& TSyncEngine::DataModule() { return *fDataModule; }
