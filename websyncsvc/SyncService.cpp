// The service hooks: the run hook owns the engine for the service's life;
// the stop and shutdown hooks (main thread) reach it under a lock, so they
// never post to an engine being freed.
#include <memory>
#include <mutex>

#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "websyncsvc/SyncMain.h"

namespace {

std::mutex g_engine_lock;
TSyncEngine* g_sync_engine = nullptr;  // guarded by g_engine_lock

void AskShutdown(const char* hook, const char* action) {
  Log(hook);
  {
    std::lock_guard<std::mutex> lock(g_engine_lock);
    if (g_sync_engine) {
      Log(action);
      g_sync_engine->RequestShutdown();
    } else {
      Log("ERROR: SyncEngine not assigned");
    }
  }
  LogFmt("%s finished", {hook});
}

}  // namespace

void ServiceStart() {
  auto engine = std::make_unique<TSyncEngine>();
  {
    std::lock_guard<std::mutex> lock(g_engine_lock);
    g_sync_engine = engine.get();
  }
  struct Release {
    ~Release() {
      std::lock_guard<std::mutex> lock(g_engine_lock);
      g_sync_engine = nullptr;
    }
  } release;
  engine->PostStart();
  engine->RunMessageLoop();
  // What the last steps reported waits in the outbox for the next start
  // (a stop has ended the mailing: nothing is sent here).
  if (EMailMessages) EMailMessages->SendAll();
}

void ServiceStop() { AskShutdown("ServiceStop", "Stop"); }

void ServiceShutdown() { AskShutdown("ServiceShutdown", "Shutdown"); }
