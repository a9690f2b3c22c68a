#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/internal/process_launch.h"
#include "platform/last_error.h"

namespace plat {

namespace {

// Without a descriptor that tells of the end (kernels before 5.3), the end
// is looked for this often.
constexpr int kEndPollMs = 10;

enum class Candidate { kMissing, kExecutable, kNotExecutable };

// What stands at `path` for the lookup; a folder counts as missing.
Candidate Examine(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Candidate::kMissing;
  if (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) return Candidate::kExecutable;
  return Candidate::kNotExecutable;
}

std::string NotFound(uint32_t* error, std::string* problem, const std::string& what) {
  *error = ERROR_FILE_NOT_FOUND;
  *problem = what;
  return "";
}

std::string NotExecutable(uint32_t* error, std::string* problem, const std::string& path) {
  *error = ERROR_ACCESS_DENIED;
  *problem = path + ": not an executable file";
  return "";
}

UniqueFd OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

ProcessExit ExitFrom(const siginfo_t& info) {
  ProcessExit exit;
  if (info.si_code == CLD_EXITED) {
    exit.exit_code = info.si_status & 0xff;
  } else {
    exit.signal = info.si_status;
  }
  return exit;
}

// Appends what `pipe` holds now; closes it at its end.
void ReadAvailable(UniqueFd& pipe, std::string* into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe.get(), buffer, sizeof buffer);
    if (n > 0) {
      into->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) pipe.Reset();
    return;
  }
}

}  // namespace

std::string FindProgram(const std::string& program, const std::string& search_path,
                        const std::string& working_folder, uint32_t* error,
                        std::string* problem) {
  if (program.empty()) return NotFound(error, problem, "the command line names no program");
  if (program.find('/') != std::string::npos) {
    std::string path = program;
    if (path[0] != '/')
      path = working_folder + (working_folder.back() == '/' ? "" : "/") + program;
    switch (Examine(path)) {
      case Candidate::kExecutable: return path;
      case Candidate::kNotExecutable: return NotExecutable(error, problem, path);
      case Candidate::kMissing: break;
    }
    return NotFound(error, problem, path + ": no such file");
  }
  std::string not_executable;
  size_t start = 0;
  for (;;) {
    size_t colon = search_path.find(':', start);
    std::string dir = search_path.substr(start, colon - start);
    if (!dir.empty() && dir[0] == '/') {
      std::string path = dir + "/" + program;
      Candidate found = Examine(path);
      if (found == Candidate::kExecutable) return path;
      if (found == Candidate::kNotExecutable && not_executable.empty()) not_executable = path;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (!not_executable.empty()) return NotExecutable(error, problem, not_executable);
  return NotFound(error, problem, program + ": not found in " + search_path);
}

std::unique_ptr<Process> Process::Start(const std::vector<std::string>& argv,
                                        const ProcessOptions& options) {
  launch::LaunchPlan plan;
  launch::ReportPipe report;
  if (!launch::Prepare(argv, options, &plan) || !launch::OpenReportPipe(&report)) return nullptr;
  const pid_t pid = fork();
  if (pid == 0) launch::BecomeProgram(plan, report.write_end.get());
  if (pid < 0) {
    FailWithErrno(errno);
    return nullptr;
  }
  report.write_end.Reset();
  std::unique_ptr<Process> process(
      new Process(pid, std::move(plan.output_pipe), std::move(plan.error_pipe)));
  pid_t reported = 0;
  const uint32_t error = launch::ReadReports(report.read_end, &reported);
  if (error != ERROR_SUCCESS) {
    process->Reap(true);  // the new process has exited with 127
    SetLastError(error);
    return nullptr;
  }
  return process;
}

Process::Process(pid_t pid, UniqueFd output, UniqueFd error)
    : pid_(pid), pid_fd_(OpenPidFd(pid)), output_pipe_(std::move(output)),
      error_pipe_(std::move(error)) {}

Process::~Process() {
  if (ended_) return;
  kill(pid_, SIGKILL);
  Reap(true);
}

// Takes the end of the program when it has come (or, with `block`, waits
// for it); true once it has.
bool Process::Reap(bool block) {
  if (ended_) return true;
  siginfo_t info = {};
  int rc;
  while ((rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | (block ? 0 : WNOHANG))) != 0 &&
         errno == EINTR) {
  }
  // Gone without a status (SIGCHLD ignored by the caller): it has ended all
  // the same, how is unknown.
  if (rc != 0) {
    ended_ = true;
    return true;
  }
  if (info.si_pid == 0) return false;
  ended_ = true;
  exit_ = ExitFrom(info);
  return true;
}

bool Process::Wait(uint32_t timeout_ms) {
  using Steady = std::chrono::steady_clock;
  const bool forever = timeout_ms == kProcessWaitForever;
  const auto deadline = Steady::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  for (;;) {
    if (Reap(false)) {
      DrainPipes();
      return true;
    }
    int wait_ms = -1;
    if (!forever) {
      // Rounded up, so the wait never ends before the time-out has passed.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
      if (left.count() <= 0) return FailWith(WAIT_TIMEOUT_ERROR);
      wait_ms = static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
    }
    if (!pid_fd_.valid()) wait_ms = wait_ms < 0 ? kEndPollMs : std::min(wait_ms, kEndPollMs);
    ReadPipes(wait_ms);
  }
}

// Waits up to `timeout_ms` (-1: no limit) for output or the end, and takes
// the output that came.
void Process::ReadPipes(int timeout_ms) {
  pollfd entries[3] = {{pid_fd_.get(), POLLIN, 0},
                       {output_pipe_.get(), POLLIN, 0},
                       {error_pipe_.get(), POLLIN, 0}};  // -1 entries are skipped
  if (poll(entries, 3, timeout_ms) <= 0) return;
  if (entries[1].revents) ReadAvailable(output_pipe_, &output_);
  if (entries[2].revents) ReadAvailable(error_pipe_, &error_output_);
}

// After the end: what the program wrote is all in the pipes by now. A
// descendant may still hold a pipe open; its later output is not waited for.
void Process::DrainPipes() {
  if (output_pipe_.valid()) ReadAvailable(output_pipe_, &output_);
  if (error_pipe_.valid()) ReadAvailable(error_pipe_, &error_output_);
  output_pipe_.Reset();
  error_pipe_.Reset();
}

bool Process::Kill(int signal) {
  if (ended_) return FailWith(ERROR_INVALID_HANDLE);
  if (kill(pid_, signal) != 0) return FailWithErrno(errno);
  return true;
}

}  // namespace plat
