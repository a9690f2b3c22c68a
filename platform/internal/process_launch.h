// The steps of starting a program that Process::Start and StartDetached
// share; used only by them.
//
// Between fork and exec the new process may make only async-signal-safe
// calls (no allocation, no locks: another thread may have held one at the
// fork), so everything it needs is prepared before the fork as a
// LaunchPlan. The new process reports how far it got over a close-on-exec
// pipe: the pipe reaches its end without a failure report once the program
// runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace plat::launch {

struct LaunchPlan {
  std::string path;            // the program file, absolute
  std::string working_folder;  // absolute
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::vector<char*> argv_pointers;  // into argv, null-terminated
  std::vector<char*> env_pointers;   // into env, null-terminated
  // The descriptors that become standard input, output and error; none held
  // leaves the caller's stream. All are above 2 and close-on-exec.
  UniqueFd streams[3];
  bool error_to_output = false;
  // The caller's ends of kPipe streams.
  UniqueFd output_pipe;
  UniqueFd error_pipe;
};

// Builds the plan for `argv` and `options`: finds the program, makes the
// environment, opens /dev/null and the pipes. False with the last error set
// as Process::Start names it.
bool Prepare(const std::vector<std::string>& argv, const ProcessOptions& options,
             LaunchPlan* plan);

// The report pipe: read end for the caller, write end for the new process.
struct ReportPipe {
  UniqueFd read_end;
  UniqueFd write_end;
};
bool OpenReportPipe(ReportPipe* pipe);

// The step of a start that failed.
enum class Step : int32_t { kSetUp = 1, kEnterFolder, kExec };

// Reports from the new processes; only async-signal-safe calls.
void ReportPid(int report_fd, pid_t pid);
void ReportFailure(int report_fd, Step step, int err);

// Turns the calling (forked) process into the program: default signal
// handling, empty signal mask, the plan's standard streams, every other
// descriptor closed but `report_fd` (close-on-exec), the working folder,
// then exec. Reports its own pid first, and a failure before it exits with
// 127. Only async-signal-safe calls.
[[noreturn]] void BecomeProgram(const LaunchPlan& plan, int report_fd);

// Reads the reports until the pipe ends. Returns ERROR_SUCCESS, or the
// Win32 error of a reported failure; *pid gets the reported pid (0: none).
uint32_t ReadReports(const UniqueFd& read_end, pid_t* pid);

}  // namespace plat::launch
