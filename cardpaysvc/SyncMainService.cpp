// The service hooks of cardpaysvc: TGwEngine's (lib/GwEngineService.h)
// with a TCcEng.
#include <memory>

#include "cardpaysvc/SyncMain.h"
#include "lib/GwEngineService.h"

void ServiceStart() {
  RunEngineService([] { return std::make_unique<TCcEng>(); });
}

void ServiceStop() { EngineServiceStop(); }

void ServiceShutdown() { EngineServiceShutdown(); }
