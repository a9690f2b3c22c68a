/*
 * Starts a child process with both outputs piped, waits up to the limit, kills it if it is still
 * running, and gathers its output.
 */
#include "testing/Process.h"

#include <signal.h>

#include <memory>

#include "platform/last_error.h"
#include "platform/process.h"

namespace testing_gw {

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeout_ms) {
  ProcessResult result;
  plat::ProcessOptions options;
  options.program = argv.empty() ? "" : argv[0];
  options.input = plat::StreamMode::kNull;
  options.output = plat::StreamMode::kPipe;
  options.error = plat::StreamMode::kPipe;
  std::unique_ptr<plat::Process> process = plat::Process::Start(argv, options);
  if (!process) {
    // Read at once, before another call can replace it.
    const uint32_t error = plat::GetLastError();
    result.err = "cannot start " + options.program + ": " + plat::SystemErrorMessage(error) +
                 " (" + std::to_string(error) + ")";
    return result;
  }
  // A negative limit becomes 0, as the unsigned cast would turn -1 into 4294967295.
  if (!process->Wait(static_cast<uint32_t>(timeout_ms < 0 ? 0 : timeout_ms))) {
    result.timed_out = true;
    process->Kill(SIGKILL);
    // Waits for the killed process to end before its output is collected.
    process->Wait(plat::kProcessWaitForever);
  }
  if (!result.timed_out) result.exit_code = process->exit_status().exit_code;
  result.out = process->output();
  result.err = process->error_output();
  return result;
}

}  // namespace testing_gw
