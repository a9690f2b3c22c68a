#include "koruclient/ClientLog.h"

#include <memory>

#include "koruclient/core/KoruRegistry.h"
#include "koruclient/core/LogFileu.h"

namespace koruclient {

namespace {

class TClientLogHolder {
 public:
  TClientLogHolder() {
    try {
      fLog = std::make_unique<TLogMessage>(ReadLogSettings());
    } catch (...) {
      // The log never stops the library.
    }
  }

  std::unique_ptr<TLogMessage> fLog;
};

// Constructed when the library is loaded, destroyed when it is unloaded.
TClientLogHolder gClientLog;

}  // namespace

TLogMessage* ClientLog() { return gClientLog.fLog.get(); }

}  // namespace koruclient
