// The engine's life, the control pipe and the routing of log lines.
#include <exception>
#include <utility>

#include "cardpaysvc/CcDataModule.h"
#include "cardpaysvc/SyncMain.h"
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "vcl/Exception.h"

namespace {

// Waits `ms` on `clock`, so that a test's clock decides when it ends.
void PauseOn(plat::Clock& clock, int ms) {
  const std::unique_ptr<plat::ClockWaiter> waiter = clock.NewWaiter();
  // The deadline is fixed once, so a wait that returns early resumes for the rest: 10000 ms begun
  // at 1000 ends at 11000.
  const uint64_t deadline = clock.NowMs() + static_cast<uint64_t>(ms);
  while (clock.NowMs() < deadline) waiter->WaitUntil(deadline);
}

}  // namespace

TCcEng::TCcEng(plat::Clock& clock, TRandomSource random, TMerrowPayment::TPause pause)
    : TGwEngine("TCcEng", clock, std::move(random)), fPause(std::move(pause)) {
  // The default pause holds `clock` by reference, so the clock must outlive the engine.
  if (!fPause) fPause = [&clock](int ms) { PauseOn(clock, ms); };
  try {
    fDataModule = std::make_unique<TCcDataModule>();
  } catch (const std::exception& e) {
    LogFmt("Exception %s with message %s", {vcl::ExceptionClassName(e), OutsideData(e.what())});
    throw;
  }
  CreatePipe();
}

TCcEng::~TCcEng() {
  BeginDestroy();
  // Must come before the data module is freed: an open run's payment object refers to that module,
  // and closing the connection uses it.
  LoopEnded();
  fDataModule.reset();
}

void TCcEng::PipeCommand(const std::string& request, std::string& reply) {
  reply.clear();
  LogFmt("PIPE command \"%s\"", {OutsideData(request)});
}

// Clearing fRunOpen first makes a second call harmless, as when the destructor calls this after
// the loop's end already has.
void TCcEng::LoopEnded() {
  if (!fRunOpen) return;
  fRunOpen = false;
  fPayment.reset();
  if (fDataModule->saDb().Active()) ReleaseRun();
}

void RouteLogLine(const std::string& line, const std::string& own) {
  RouteReportLine(line, own, TDebugRouting::kExceptionsAndDebugLines);
}

void InitializeSyncMain() { InitializeEmailAlerter(RouteLogLine); }
