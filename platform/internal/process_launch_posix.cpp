/*
 * Starts a program in two halves. Before the fork, Prepare settles the folder, environment,
 * program file, argument pointers and streams in a LaunchPlan; after it, BecomeProgram only reads
 * that plan, rearranges descriptors and calls execve. The halves meet in the report pipe: the new
 * process writes fixed-size records, and ReadReports collects them until the last write end
 * closes, which a successful exec brings about by itself.
 */
#include "platform/internal/process_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/environment.h"
#include "platform/last_error.h"

extern char** environ;

namespace plat::launch {

namespace {

// What the new processes send over the report pipe.
struct Report {
  int32_t kind;  // kPidReport, or the Step that failed
  int32_t value;  // the pid, or errno
};
// The Step values start at 1, which leaves 0 free to mark a pid. A record is 8 bytes, well under
// PIPE_BUF, so the kernel writes it whole and never mixes it with another process's.
constexpr int32_t kPidReport = 0;

bool Invalid() { return FailWith(ERROR_INVALID_PARAMETER); }

// Without a '=' find gives npos and the whole entry is the name, which is how a bare NAME finds
// the variable it removes.
std::string VariableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The environment the program gets.
std::vector<std::string> ProgramEnvironment(const ProcessOptions& options) {
  if (!options.inherit_environment) {
    std::vector<std::string> env;
    // Nothing is inherited here, so a bare NAME has nothing to remove and is just dropped.
    for (const std::string& entry : options.environment)
      if (entry.find('=') != std::string::npos) env.push_back(entry);
    return env;
  }
  std::vector<std::string> env;
  std::map<std::string, size_t> position;  // name -> index in env
  // A later entry replaces an earlier one of the same name in its place. With A=1 and B=2
  // inherited and the options A and C=3, env becomes A, B=2, C=3, and the filter below leaves B=2
  // and C=3.
  auto apply = [&](const std::string& entry) {
    const std::string name = VariableName(entry);
    auto found = position.find(name);
    if (found != position.end()) {
      env[found->second] = entry;
    } else {
      position[name] = env.size();
      env.push_back(entry);
    }
  };
  for (char** entry = environ; entry && *entry; ++entry) apply(*entry);
  for (const std::string& entry : options.environment) apply(entry);
  // A bare NAME removes its variable.
  std::vector<std::string> kept;
  for (const std::string& entry : env)
    if (entry.find('=') != std::string::npos) kept.push_back(entry);
  return kept;
}

// Needs entries that contain '=', as ProgramEnvironment leaves them: for a bare NAME that matches,
// substr would start past the end and throw.
std::string Variable(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& entry : env)
    if (VariableName(entry) == name) return entry.substr(name.size() + 1);
  return "";
}

// The pointers lead into the strings themselves, so they hold only while the vector and its
// strings stay unchanged. execve needs the closing null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A close-on-exec copy of `fd` above the standard descriptors, so that
// putting the streams in place never overwrites one still to be moved.
UniqueFd AboveStandard(UniqueFd fd) {
  // A new descriptor can land on 0 to 2 when the caller runs with a standard stream closed. An
  // invalid one passes through for the caller to notice.
  if (!fd.valid() || fd.get() > 2) return fd;
  UniqueFd moved(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!moved.valid()) FailWithErrno(errno);
  return moved;
}

UniqueFd OpenNull(int flags) {
  UniqueFd fd = AboveStandard(UniqueFd(open("/dev/null", flags | O_CLOEXEC)));
  if (!fd.valid()) FailWithErrno(errno);
  return fd;
}

// A pipe whose write end becomes the program's stream and whose read end,
// non-blocking, stays with the caller.
bool OpenOutputPipe(UniqueFd* program_end, UniqueFd* caller_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return FailWithErrno(errno);
  UniqueFd read_end = AboveStandard(UniqueFd(ends[0]));
  *program_end = AboveStandard(UniqueFd(ends[1]));
  if (!read_end.valid() || !program_end->valid()) return false;
  // Only the read end's file description changes; the program's write end stays blocking, as
  // programs expect of their output.
  if (fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0) return FailWithErrno(errno);
  *caller_end = std::move(read_end);
  return true;
}

bool PrepareStreams(const ProcessOptions& options, LaunchPlan* plan) {
  if (options.input == StreamMode::kNull) {
    plan->streams[0] = OpenNull(O_RDONLY);
    if (!plan->streams[0].valid()) return false;
  }
  const StreamMode modes[2] = {options.output, options.error};
  UniqueFd* caller_ends[2] = {&plan->output_pipe, &plan->error_pipe};
  for (int i = 0; i < 2; ++i) {
    UniqueFd& stream = plan->streams[i + 1];
    if (modes[i] == StreamMode::kNull) {
      stream = OpenNull(O_WRONLY);
      if (!stream.valid()) return false;
    } else if (modes[i] == StreamMode::kPipe) {
      if (!OpenOutputPipe(&stream, caller_ends[i])) return false;
    }
  }
  // This mode opens no descriptor: streams[2] stays empty and the new process copies its output
  // onto its error stream.
  plan->error_to_output = options.error == StreamMode::kToOutput;
  return true;
}

// Input can only be inherited or null, and output cannot be sent to itself.
bool ModesAllowed(const ProcessOptions& options) {
  return (options.input == StreamMode::kInherit || options.input == StreamMode::kNull) &&
         options.output != StreamMode::kToOutput;
}

// Standard streams in place, every other descriptor closed but `keep`.
bool SetUpDescriptors(const LaunchPlan& plan, int keep) {
  for (int target = 0; target < 3; ++target) {
    // dup2 leaves the copy without close-on-exec, so the stream survives the exec although its
    // source does not.
    const int source = plan.streams[target].get();
    if (source >= 0 && dup2(source, target) < 0) return false;
  }
  // Must follow the loop, so that descriptor 1 is already the program's output and not the
  // caller's.
  if (plan.error_to_output && dup2(1, 2) < 0) return false;
  // With keep at 7 this closes 3 to 6 and the next call 8 and up. With keep at 3 there is nothing
  // between, and the range would be reversed.
  if (keep > 3) close_range(3, static_cast<unsigned>(keep) - 1, 0);
  close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
  return true;
}

}  // namespace

bool Prepare(const std::vector<std::string>& argv, const ProcessOptions& options,
             LaunchPlan* plan) {
  if (argv.empty() || !ModesAllowed(options)) return Invalid();
  plan->working_folder =
      AbsolutePath(options.working_folder.empty() ? std::string(".") : options.working_folder);
  if (plan->working_folder.empty()) return FailWithErrno(errno);
  // Comes before the search for the program, which uses the PATH the program will get rather than
  // the caller's.
  plan->env = ProgramEnvironment(options);
  if (!options.program.empty()) {
    plan->path = options.program[0] == '/' ? options.program
                                             : AbsolutePath(options.program);
  } else {
    uint32_t error = ERROR_FILE_NOT_FOUND;
    std::string problem;
    plan->path = FindProgram(argv[0], Variable(plan->env, "PATH"), plan->working_folder, &error,
                             &problem);
    if (plan->path.empty()) return FailWith(error);
  }
  plan->argv = argv;
  // Taken from the plan's own copy, not the caller's argv, so they last as long as the plan.
  plan->argv_pointers = Pointers(plan->argv);
  plan->env_pointers = Pointers(plan->env);
  return PrepareStreams(options, plan);
}

bool OpenReportPipe(ReportPipe* pipe) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return FailWithErrno(errno);
  pipe->read_end.Reset(ends[0]);
  // Moved above 2 because SetUpDescriptors puts the streams on 0 to 2 while this end must still
  // carry reports.
  pipe->write_end = AboveStandard(UniqueFd(ends[1]));
  return pipe->write_end.valid();
}

void ReportPid(int report_fd, pid_t pid) {
  const Report report{kPidReport, static_cast<int32_t>(pid)};
  ssize_t ignored = write(report_fd, &report, sizeof report);
  (void)ignored;
}

void ReportFailure(int report_fd, Step step, int err) {
  const Report report{static_cast<int32_t>(step), err};
  ssize_t ignored = write(report_fd, &report, sizeof report);
  (void)ignored;
}

void BecomeProgram(const LaunchPlan& plan, int report_fd) {
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  // Ignored signals would stay ignored across exec. The handlers go before the mask is cleared, so
  // that a signal let through cannot run the caller's handler here. The calls for SIGKILL and
  // SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!SetUpDescriptors(plan, report_fd)) {
    ReportFailure(report_fd, Step::kSetUp, errno);
    // _exit skips the exit handlers and stdio buffers copied from the caller, which exit would run
    // and flush a second time.
    _exit(127);
  }
  if (chdir(plan.working_folder.c_str()) != 0) {
    ReportFailure(report_fd, Step::kEnterFolder, errno);
    _exit(127);
  }
  ReportPid(report_fd, getpid());
  execve(plan.path.c_str(), plan.argv_pointers.data(), plan.env_pointers.data());
  // Reached only when execve failed. The pid is already sent, so the reader gets both a pid and an
  // error.
  ReportFailure(report_fd, Step::kExec, errno);
  _exit(127);
}

uint32_t ReadReports(const UniqueFd& read_end, pid_t* pid) {
  *pid = 0;
  uint32_t error = ERROR_SUCCESS;
  Report report;
  for (;;) {
    // The end comes only when every copy of the write end is closed, so the caller must close its
    // own first or this read waits forever.
    const ssize_t n = read(read_end.get(), &report, sizeof report);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof report)) break;
    if (report.kind == kPidReport) {
      *pid = report.value;
    } else if (report.kind == static_cast<int32_t>(Step::kEnterFolder)) {
      error = ERROR_DIRECTORY;
    } else {
      error = Win32ErrorFromErrno(report.value);
    }
  }
  return error;
}

}  // namespace plat::launch
