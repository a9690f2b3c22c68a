// The service hooks of websyncsvc: TGwEngine's (lib/GwEngineService.h)
// with a TSyncEngine.
#include <memory>

#include "lib/GwEngineService.h"
#include "websyncsvc/SyncMain.h"

void ServiceStart() {
  RunEngineService([] { return std::make_unique<TSyncEngine>(); });
}

void ServiceStop() { EngineServiceStop(); }

void ServiceShutdown() { EngineServiceShutdown(); }
