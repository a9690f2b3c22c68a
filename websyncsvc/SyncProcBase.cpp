// A first, minimal process: it runs its initial SQL and finishes; its tasks
// are not made yet. The full process replaces this file.
#include "websyncsvc/SyncProcBase.h"

#include "kivlib/kivLogs.h"
#include "sadata/dBase.h"
#include "websyncsvc/SyncClient.h"

class TSyncTaskBase {
 public:
  virtual ~TSyncTaskBase() = default;
};

TSyncProcBase::TSyncProcBase(TSyncHost& host, const TSyncProcConfig& config)
    : fHost(host), fName(config.Name), fInitSql(config.InitSql) {}

TSyncProcBase::~TSyncProcBase() { fHost.CancelCalls(this); }

bool TSyncProcBase::StartProcess() {
  LogFmt("Process \"%s\" Starting", {fName}, 1);
  bool ok = fInitSql.empty() || fHost.DataModule().ExecSql(fInitSql, false);
  fHost.QueueCall(this, [this, ok] { ProcessFinished(ok); });
  return ok;
}

void TSyncProcBase::AbortRequest() {}

TSyncClient& TSyncProcBase::CreateClient(std::function<void(TSyncClient&)>) {
  throw vcl::Exception("not built yet");
}

void TSyncProcBase::ReleaseClient() {}

void TSyncProcBase::HandleTaskException(const std::exception& error) { LogException(error); }

void TSyncProcBase::ProcessFinished(bool outcome) {
  fResult = outcome;
  LogFmt("Process \"%s\" done %s", {fName, outcome ? "Success" : "Failure"}, -1);
  if (OnDone) OnDone(*this);
}
