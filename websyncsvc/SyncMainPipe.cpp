// The control pipe's commands, run on the engine thread (TGwEngine hands
// each request over from the pipe thread).
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "vcl/Format.h"
#include "websyncsvc/SyncMain.h"

namespace {

const char kCrLf[] = "\r\n";

void AddLine(std::string& reply, const std::string& line) {
  if (!reply.empty()) reply += kCrLf;
  reply += line;
}

}  // namespace

void TSyncEngine::PipeCommand(const std::string& request, std::string& reply) {
  reply.clear();
  LogFmt("PIPE command \"%s\"", {request}, +1);
  try {
    if (request == "start sync") {
      if (IsBusy()) {
        AddLine(reply, "Sync process currently running");
        AddLine(reply, "Please try again a bit later");
      } else {
        AddLine(reply, "Starting sync process");
        StartSyncNow();
      }
    } else if (request == "status") {
      AddLine(reply, std::string("Sync process: ") + (IsBusy() ? "Running   " : "Not active") +
                         ", Last execution: " + fLastResult);
      AddLine(reply, ModeLine());
    } else if (request == "shutdown") {
      AddLine(reply, "Shutdown initiated");
      PostCommand(CM_SHUTDOWN, 10);
    } else if (request == "version") {
      AddLine(reply, vcl::Format("Version %s", {FileVersionInfo.FileVersion}));
    } else if (request == "test email") {
      AddLine(reply, "Trying to send alert emails");
      const std::string text =
          "Hello everybody\r\nThis email was sent by gateway only for testing purposes\r\n"
          "Thank you for your patience";
      EMailMessages->AddDebug(text);
      EMailMessages->AddErrorMessage(text);
      AddLine(reply, "Sending...");
      AddLine(reply, EMailMessages->SendAll() ? "Sent" : "Failed to send");
    } else if (request == "set manual mode" || request == "set automatic mode") {
      // The mode comes from the options file only: say so, and which mode
      // holds, rather than claim a change that did not happen.
      const bool manual = request == "set manual mode";
      SetManualMode(manual);
      // Asking for automatic runs arms the next one from now, as an idle
      // engine would after a run; in manual mode that arms nothing.
      if (!manual && !IsBusy()) ScheduleNextSync();
      AddLine(reply, "Cannot set manual mode option");
      AddLine(reply, ModeLine());
    } else {
      AddLine(reply, "unknown command");
    }
  } catch (...) {
    LogFmt("PIPE command \"%s\" finished \"%s\"", {request, reply}, -1);
    throw;
  }
  LogFmt("PIPE command \"%s\" finished \"%s\"", {request, reply}, -1);
}
