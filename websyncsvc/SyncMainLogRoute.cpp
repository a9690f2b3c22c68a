// Log lines into the mail reports, and the throttled progress lines.
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "websyncsvc/SyncMain.h"

namespace {

constexpr uint32_t kProgressRepeatMs = 5000;

const char* ProgressText(TProgressSender sender) {
  switch (sender) {
    case TProgressSender::DataModule: return "Fetching records...";
    case TProgressSender::SectionTask: return "Fetching and processing records...";
    case TProgressSender::Request: return "Senging data...";
    case TProgressSender::CsvData: return "Collecting data...";
    case TProgressSender::SectionData: return "Creating section...";
    // Falls out to the fallback after the switch, which also catches a value outside the
    // enumerators.
    case TProgressSender::Other: break;
  }
  return "Doing something...";
}

}  // namespace

void RouteLogLine(const std::string& line, const std::string& own) {
  RouteReportLine(line, own, TDebugRouting::kExceptions);
}

void InitializeSyncMain() { InitializeEmailAlerter(RouteLogLine); }

void TSyncEngine::ReportProgress(TProgressSender sender) {
  const std::string text = ProgressText(sender);
  const uint32_t now = static_cast<uint32_t>(fClock.NowMs());
  // Tick 0 means nothing logged yet. The unsigned difference stays right when the 32-bit tick
  // wraps: last 0xFFFFFF00, now 0x1400 gives 5376 ms, so a repeat is due; exactly 5000 is not.
  const bool repeat_due = fLastProgressTick != 0 && now - fLastProgressTick > kProgressRepeatMs;
  // A changed text is logged at once, so alternating senders are not throttled. A suppressed call
  // leaves the tick alone; otherwise steady calls would postpone the repeat forever.
  if (text == fLastProgressText && !repeat_due) return;
  Log(text, 0, 3);
  fLastProgressText = text;
  fLastProgressTick = now;
}
