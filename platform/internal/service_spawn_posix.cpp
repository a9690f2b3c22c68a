/*
 * Finds a service's program and starts it detached through two forks: a short-lived child opens a
 * new session and forks the monitor, which forks the program. The program sends its pid, and an
 * errno if it fails, over a close-on-exec pipe that SpawnDetached reads until it closes. The
 * monitor stays behind, waits for the end and writes the exit record before reaping. Whatever the
 * forked processes need is prepared before the first fork, because they may not allocate.
 */
#include "platform/internal/service_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/last_error.h"

namespace plat::scm {

namespace {

// Messages from the detached processes over the close-on-exec pipe.
struct SpawnMessage {
  int32_t kind;  // kPid or kErrno
  int32_t value;
};
constexpr int32_t kPid = 1;
constexpr int32_t kErrno = 2;

// Everything the forked processes use, built before the fork: they may not
// allocate.
struct SpawnPlan {
  // The pointers borrow from strings and vectors in SpawnDetached, which must stay unchanged until
  // the forks have taken their copy of memory.
  const char* path;
  char* const* argv;
  char* const* envp;
  const char* working_folder;
  const char* exit_record;
  const char* exit_record_temp;
};

// The result points into `strings`, which must outlive it. execve needs the closing null pointer
// to find the end.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

void Report(int fd, int32_t kind, int32_t value) {
  SpawnMessage m{kind, value};
  // A message this small is written to a pipe in one piece, so the reader never gets half of one.
  ssize_t ignored = write(fd, &m, sizeof m);
  (void)ignored;
}

// Standard descriptors on /dev/null, every other one closed but `keep`
// (-1: none).
bool DetachDescriptors(int keep) {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) return false;
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  if (keep < 0) {
    close_range(3, ~0U, 0);
  } else {
    // With keep 7 this closes 3 to 6 and the next call closes 8 upwards. With keep 3 there is
    // nothing below it to close.
    if (keep > 3) close_range(3, keep - 1, 0);
    close_range(keep + 1, ~0U, 0);
  }
  return true;
}

// Runs in the program's process: only async-signal-safe calls from here on.
[[noreturn]] void ExecProgram(int report_fd, const SpawnPlan& plan) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals would stay ignored across the exec. Handlers are reset before the mask is
  // emptied, so a waiting signal cannot run one of the caller's handlers here.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!DetachDescriptors(report_fd) || chdir(plan.working_folder) != 0) {
    Report(report_fd, kErrno, errno);
    _exit(127);
  }
  // Sent before the exec because no code of ours runs after a successful one. If the exec fails,
  // the errno follows and overrides the pid.
  Report(report_fd, kPid, getpid());
  execve(plan.path, plan.argv, plan.envp);
  Report(report_fd, kErrno, errno);
  _exit(127);
}

// The exit record's text, built without allocating (the monitor may not).
class RecordText {
 public:
  void Add(const char* s) {
    while (*s && length_ < sizeof text_) text_[length_++] = *s++;
  }
  // Digits come out lowest first and are copied in reverse: 407 is collected as 7, 0, 4. The do
  // loop makes 0 print one digit. Three numbers of 20 digits with their labels take 81 bytes, so
  // the record fits in text_.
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

void WriteExitRecord(const SpawnPlan& plan, pid_t pid, const siginfo_t& info) {
  // si_status holds the exit status or the signal number, depending on si_code. Exit status 3
  // gives signal=0 and status=3; a kill by signal 9 gives signal=9 and status=0.
  const bool signaled = info.si_code != CLD_EXITED;
  RecordText text;
  text.Add("pid=");
  text.AddNumber(static_cast<unsigned long>(pid));
  text.Add("\nsignal=");
  text.AddNumber(signaled ? static_cast<unsigned long>(info.si_status) : 0);
  text.Add("\nstatus=");
  text.AddNumber(signaled ? 0 : static_cast<unsigned long>(info.si_status & 0xff));
  text.Add("\n");
  int fd = open(plan.exit_record_temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                0644);
  if (fd < 0) return;
  // Only a completely written file is renamed into place; otherwise it is removed and no record
  // appears.
  bool written = write(fd, text.data(), text.length()) == static_cast<ssize_t>(text.length());
  if (close(fd) == 0 && written)
    rename(plan.exit_record_temp, plan.exit_record);
  else
    unlink(plan.exit_record_temp);
}

// Runs in the monitor: starts the program, waits for its end and records it
// before reaping it. Only async-signal-safe calls from here on.
[[noreturn]] void MonitorProgram(int report_fd, const SpawnPlan& plan) {
  // Signals meant for the service's session do not end the monitor, and an
  // ignored SIGCHLD inherited from the caller would hide the program's end.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &dfl, nullptr);
  prctl(PR_SET_NAME, "scm-monitor", 0, 0, 0);

  pid_t program = fork();
  if (program < 0) {
    Report(report_fd, kErrno, errno);
    _exit(127);
  }
  if (program == 0) ExecProgram(report_fd, plan);
  // Nothing of the caller's stays open here: whoever reads the caller's
  // output to its end must not wait for the service.
  DetachDescriptors(-1);
  // The monitor lives as long as the service and would otherwise keep the caller's working folder
  // in use.
  if (chdir("/") != 0) _exit(127);
  siginfo_t info = {};
  int rc;
  // WNOWAIT leaves the ended program unreaped, so its pid stays taken until the record is written.
  while ((rc = waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOWAIT)) != 0 &&
         errno == EINTR) {
  }
  if (rc == 0) WriteExitRecord(plan, program, info);
  while (waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
  }
  _exit(0);
}

enum class Candidate { kMissing, kExecutable, kNotExecutable };

// What stands at `path` for the lookup; a folder counts as missing.
Candidate Examine(const std::string& path) {
  struct stat st;
  // Any stat failure counts as missing, including a folder that may not be searched.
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

}  // namespace

std::string ResolveProgram(const std::string& program, const std::string& search_path,
                           const std::string& working_folder, uint32_t* error,
                           std::string* problem) {
  if (program.empty()) return NotFound(error, problem, "the command line names no program");
  if (program.find('/') != std::string::npos) {
    std::string path = program;
    // "bin/tool" becomes "/bin/tool" in "/" and "/opt/bin/tool" in "/opt". The working folder must
    // not be empty.
    if (path[0] != '/')
      path = working_folder + (working_folder.back() == '/' ? "" : "/") + program;
    switch (Examine(path)) {
      case Candidate::kExecutable: return path;
      case Candidate::kNotExecutable: return NotExecutable(error, problem, path);
      case Candidate::kMissing: break;
    }
    return NotFound(error, problem, path + ": no such file");
  }
  // The first file without execute permission is only remembered, since a later folder may hold
  // one that can run.
  std::string not_executable;
  size_t start = 0;
  for (;;) {
    size_t colon = search_path.find(':', start);
    // For "/usr/bin:/bin" the first colon is at 8, giving "/usr/bin", and the search resumes at 9.
    // With no colon left the length is huge and substr stops at the end.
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

SpawnResult SpawnDetached(const std::string& path, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& working_folder,
                          const std::string& exit_record) {
  SpawnResult result;
  std::vector<char*> argv_ptrs = Pointers(argv);
  std::vector<char*> env_ptrs = Pointers(env);
  // The temporary file lies beside the record, so the rename stays within one file system and is
  // atomic.
  const std::string exit_record_temp = exit_record + ".tmp";
  const SpawnPlan plan{path.c_str(),           argv_ptrs.data(),    env_ptrs.data(),
                       working_folder.c_str(), exit_record.c_str(), exit_record_temp.c_str()};
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.error = Win32ErrorFromErrno(errno);
    return result;
  }
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    setsid();
    // Only the first child is the caller's own; it exits at once and is reaped below. The orphaned
    // monitor passes to the system and leaves the caller no zombie.
    pid_t monitor = fork();
    if (monitor < 0) Report(pipe_fds[1], kErrno, errno);
    if (monitor != 0) _exit(0);
    MonitorProgram(pipe_fds[1], plan);
  }
  // Saved now because close may change errno.
  int fork_errno = errno;
  // The read loop ends only when no write end is left open. The caller closes its copy here, the
  // first child by exiting, the monitor in DetachDescriptors and the program by its exec or exit.
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    result.error = Win32ErrorFromErrno(fork_errno);
    return result;
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // Reads until the exec closes the pipe (or a process reports and exits).
  SpawnMessage m;
  int32_t exec_errno = 0;
  for (;;) {
    ssize_t n = read(pipe_fds[0], &m, sizeof m);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof m)) break;
    if (m.kind == kPid) result.pid = m.value;
    if (m.kind == kErrno) exec_errno = m.value;
  }
  close(pipe_fds[0]);
  // A pipe that closes without any message means a process died before reporting, which becomes
  // ECHILD. A pid received before a failed exec is discarded.
  if (exec_errno != 0 || result.pid <= 0) {
    int err = exec_errno != 0 ? exec_errno : ECHILD;
    result.error = err == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(err);
    result.pid = -1;
  }
  return result;
}

std::string NewStartToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace plat::scm
