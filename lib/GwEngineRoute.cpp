// Log lines into the mail reports.
#include "lib/AppConsts.h"
#include "lib/GwEngine.h"

namespace {

bool Holds(const std::string& line, const char* part) {
  return line.find(part) != std::string::npos;
}

}  // namespace

void RouteReportLine(const std::string& line, const std::string& own, TDebugRouting debug) {
  TEMailUserMessages* messages = EMailMessages;
  if (!messages) return;
  // Markers are sought in own, but the report gets line. The first match wins: text holding both
  // "ERROR: " and "Exception" goes to the debug messages alone, and text with none of the markers
  // goes nowhere.
  if (Holds(own, "Exception") ||
      (debug == TDebugRouting::kExceptionsAndDebugLines && Holds(own, "DEBUG: ")))
    messages->AddDebug(line);
  else if (Holds(own, "ERROR: ") || Holds(own, "ERROR LOG: ") || Holds(own, "MAIL: "))
    messages->AddErrorMessage(line);
}

void InitializeEmailAlerter(TLogProc listener) {
  Log("Initializing email alerter");
  AddLogProc(listener);
}
