/*
 * Drives one Windows service through handles to the service control manager. The constructor opens
 * the manager, Open the service, and Start and Stop send their request and then poll in
 * WaitForState. GetState refreshes the shared Status member, from which the wait takes its hint
 * and checkpoint.
 */
#include "kivlib/kivServiceTools.h"

#include "kivlib/kivLogs.h"
#include "platform/last_error.h"
#include "platform/message_window.h"

namespace {

constexpr uint32_t kShortestSleep = 1000;
constexpr uint32_t kLongestSleep = 10000;

}  // namespace

void SilentAbort() { throw vcl::EAbort("Operation aborted"); }

TSCMan::TSCMan(plat::Clock* clock) : fClock(clock ? *clock : plat::MessageClock()) {
  ManagerHandle.Reset(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
  if (ManagerHandle.valid()) return;
  if (Verbose) LogLastError("Failed to open service control manager", 0, 1);
  SilentAbort();
}

TSCMan::~TSCMan() = default;

bool TSCMan::Open(const std::string& name) {
  // Releases the previous service and its configuration first, so a failed open does not leave the
  // old service in place as if it were the new one.
  Close();
  ServiceHandle.Reset(plat::OpenService(ManagerHandle.get(), name, plat::SERVICE_ALL_ACCESS));
  if (ServiceHandle.valid()) return true;
  if (Verbose) LogLastErrorFmt("Failed to open service \"%s\"", {name}, 0, 1);
  SilentAbort();
}

bool TSCMan::Close() {
  if (!ServiceHandle.Close()) SaveLastError();
  // Dropped even when the handle could not be closed, so references obtained from GetConfig end
  // here in either case.
  Config.reset();
  return !ServiceHandle.valid();
}

void TSCMan::CheckOpen() const {
  if (!ServiceHandle.valid()) throw EServiceException("Service not opened");
}

uint32_t TSCMan::GetState() {
  if (!plat::QueryServiceStatus(ServiceHandle.get(), &Status)) SilentAbort();
  return Status.dwCurrentState;
}

bool TSCMan::Start() {
  CheckOpen();
  if (!plat::StartService(ServiceHandle.get())) {
    SaveLastError();
    SilentAbort();
  }
  return WaitForState(plat::SERVICE_START_PENDING, plat::SERVICE_RUNNING);
}

bool TSCMan::Stop() {
  CheckOpen();
  if (!plat::ControlService(ServiceHandle.get(), plat::SERVICE_CONTROL_STOP, &Status)) {
    SaveLastError();
    SilentAbort();
  }
  return WaitForState(plat::SERVICE_STOP_PENDING, plat::SERVICE_STOPPED);
}

bool TSCMan::WaitForState(uint32_t pending, uint32_t target) {
  StartTick = Tick();
  OldCheckPoint = Status.dwCheckPoint;
  while (GetState() == pending) {
    // The hint and checkpoint of the status just read, before the sleep.
    const plat::SERVICE_STATUS seen = Status;
    // A hint of 30000 gives sleeps of 3000 ms; 5000 gives 500, raised to 1000; 200000 gives 20000,
    // cut to 10000.
    WaitTime = seen.dwWaitHint / 10;
    if (WaitTime < kShortestSleep) WaitTime = kShortestSleep;
    if (WaitTime > kLongestSleep) WaitTime = kLongestSleep;
    Sleep(WaitTime);
    // A grown checkpoint restarts the time limit. With a hint of 0 and no progress, the wait ends
    // after its first sleep.
    if (seen.dwCheckPoint > OldCheckPoint) {
      StartTick = Tick();
      OldCheckPoint = seen.dwCheckPoint;
    } else if (static_cast<uint32_t>(Tick() - StartTick) > seen.dwWaitHint) {
      break;
    }
  }
  // Reads the state afresh, so a service that reached the target during the last sleep still
  // counts as a success.
  return GetState() == target;
}

const plat::QUERY_SERVICE_CONFIG& TSCMan::GetConfig() {
  Config.reset();
  CheckOpen();
  auto config = std::make_unique<plat::QUERY_SERVICE_CONFIG>();
  if (!plat::QueryServiceConfig(ServiceHandle.get(), config.get())) SilentAbort();
  // Stored only after the query succeeded; a failure leaves Config empty, as the reset above made
  // it.
  Config = std::move(config);
  return *Config;
}

// Has to be called straight after the failing call, before another system call replaces the
// thread's error code.
void TSCMan::SaveLastError() { LastError = plat::GetLastError(); }

// The low 32 bits, as a tick counter gives them; differences of two ticks
// stay right when it wraps.
uint32_t TSCMan::Tick() { return static_cast<uint32_t>(fClock.NowMs()); }

void TSCMan::Sleep(uint32_t ms) { plat::SleepFor(fClock, ms); }
