#include "lib/Halt.h"

#include <cstdio>
#include <string>

#include "kivlib/kivLogs.h"

namespace {

// The lines waiting in memory go to the file the log has; before the
// options named one, that is its default.
void KeepStartupLog() {
  TLog& log = ProcessLog();
  if (log.IsOpen()) return;
  log.Switches.LogFileEnabled = true;
  log.OpenLogFile();
}

}  // namespace

EHalt::EHalt(int exit_code, std::string reason)
    : vcl::Exception(reason.empty() ? "Program halted with exit code " + std::to_string(exit_code)
                                    : reason),
      fExitCode(exit_code),
      fReason(std::move(reason)) {}

void Halt(int exit_code, std::string reason) { throw EHalt(exit_code, std::move(reason)); }

int StartupFailureExitCode(const std::exception& e) {
  int code = 1;
  if (const EHalt* halt = dynamic_cast<const EHalt*>(&e)) {
    code = halt->ExitCode();
    if (!halt->Reason().empty()) std::fprintf(stderr, "%s\n", halt->Reason().c_str());
  } else {
    std::fprintf(stderr, "Exception %s: %s\n", vcl::ExceptionClassName(e), e.what());
  }
  std::fflush(stderr);
  KeepStartupLog();
  return code;
}
