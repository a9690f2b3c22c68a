// StartDetached: a program in a session of its own, watched by a monitor
// process that records how it ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/internal/process_launch.h"
#include "platform/last_error.h"
#include "platform/process.h"

namespace plat {

namespace {

constexpr mode_t kEndRecordMode = 0644;

// The end record's text, built without allocating (the monitor may not).
class RecordText {
 public:
  void Add(const char* s) {
    while (*s && length_ < sizeof text_) text_[length_++] = *s++;
  }
  void AddNumber(unsigned long n) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count > 0 && length_ < sizeof text_) text_[length_++] = digits[--count];
  }
  const char* data() const { return text_; }
  size_t length() const { return length_; }

 private:
  char text_[96];
  size_t length_ = 0;
};

struct EndRecordPaths {
  const char* record;
  const char* temp;
};

void WriteEndRecord(const EndRecordPaths& paths, pid_t pid, const siginfo_t& info) {
  const bool signaled = info.si_code != CLD_EXITED;
  RecordText text;
  text.Add("pid=");
  text.AddNumber(static_cast<unsigned long>(pid));
  text.Add("\nsignal=");
  text.AddNumber(signaled ? static_cast<unsigned long>(info.si_status) : 0);
  text.Add("\nstatus=");
  text.AddNumber(signaled ? 0 : static_cast<unsigned long>(info.si_status & 0xff));
  text.Add("\n");
  const int fd = open(paths.temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      kEndRecordMode);
  if (fd < 0) return;
  const bool written = fchmod(fd, kEndRecordMode) == 0 &&
                       write(fd, text.data(), text.length()) == static_cast<ssize_t>(text.length());
  if (close(fd) == 0 && written)
    rename(paths.temp, paths.record);
  else
    unlink(paths.temp);
}

// Standard streams on /dev/null, every other descriptor closed: whoever
// reads the caller's output to its end must not wait for the monitor.
void LetGoOfDescriptors() {
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
  close_range(3, ~0U, 0);
}

// Runs in the monitor: starts the program, waits for its end and records it
// before reaping it. Only async-signal-safe calls from here on.
[[noreturn]] void MonitorProgram(const launch::LaunchPlan& plan, const EndRecordPaths& paths,
                                 int report_fd) {
  // Signals meant for the program's session do not end the monitor, and an
  // ignored SIGCHLD inherited from the caller would hide the program's end.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &default_action, nullptr);
  prctl(PR_SET_NAME, "gw-monitor", 0, 0, 0);

  const pid_t program = fork();
  if (program < 0) {
    launch::ReportFailure(report_fd, launch::Step::kSetUp, errno);
    _exit(127);
  }
  if (program == 0) launch::BecomeProgram(plan, report_fd);
  LetGoOfDescriptors();
  if (chdir("/") != 0) _exit(127);
  siginfo_t info = {};
  int rc;
  while ((rc = waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOWAIT)) != 0 &&
         errno == EINTR) {
  }
  if (rc == 0) WriteEndRecord(paths, program, info);
  while (waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
  }
  _exit(0);
}

}  // namespace

pid_t StartDetached(const std::vector<std::string>& argv, const ProcessOptions& options,
                    const std::string& end_record) {
  if (options.output == StreamMode::kPipe || options.error == StreamMode::kPipe) {
    FailWith(ERROR_INVALID_PARAMETER);
    return -1;
  }
  launch::LaunchPlan plan;
  launch::ReportPipe report;
  if (!launch::Prepare(argv, options, &plan) || !launch::OpenReportPipe(&report)) return -1;
  const std::string temp = end_record + ".tmp";
  const EndRecordPaths paths{end_record.c_str(), temp.c_str()};

  // The first child starts a session and the monitor, and leaves at once,
  // so the monitor is nobody's child and the caller has nothing to reap
  // later.
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const pid_t monitor = fork();
    if (monitor < 0) launch::ReportFailure(report.write_end.get(), launch::Step::kSetUp, errno);
    if (monitor != 0) _exit(0);
    MonitorProgram(plan, paths, report.write_end.get());
  }
  if (child < 0) {
    FailWithErrno(errno);
    return -1;
  }
  report.write_end.Reset();
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_t pid = 0;
  const uint32_t error = launch::ReadReports(report.read_end, &pid);
  if (error != ERROR_SUCCESS || pid <= 0) {
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
    return -1;
  }
  return pid;
}

}  // namespace plat
