#include "lib/GwEngineService.h"

#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "vcl/Mutex.h"

namespace {

vcl::Mutex g_engine_lock;
TGwEngine* g_engine GUARDED_BY(g_engine_lock) = nullptr;

void AskShutdown(const char* hook, const char* action) {
  Log(hook);
  {
    vcl::MutexLock lock(g_engine_lock);
    if (g_engine) {
      Log(action);
      g_engine->RequestShutdown();
    } else {
      Log("ERROR: SyncEngine not assigned");
    }
  }
  LogFmt("%s finished", {hook});
}

}  // namespace

void RunEngineService(const std::function<std::unique_ptr<TGwEngine>()>& make) {
  std::unique_ptr<TGwEngine> engine = make();
  {
    vcl::MutexLock lock(g_engine_lock);
    g_engine = engine.get();
  }
  struct Release {
    ~Release() {
      vcl::MutexLock lock(g_engine_lock);
      g_engine = nullptr;
    }
  } release;
  engine->PostStart();
  engine->RunMessageLoop();
  engine->LoopEnded();
  // What the last steps reported waits in the outbox for the next start
  // (a stop has ended the mailing: nothing is sent here).
  if (EMailMessages) EMailMessages->SendAll();
}

void EngineServiceStop() { AskShutdown("ServiceStop", "Stop"); }

void EngineServiceShutdown() { AskShutdown("ServiceShutdown", "Shutdown"); }
