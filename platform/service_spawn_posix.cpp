/*
 * Looks up a service's program, starts it through two forks and makes random start tokens. The
 * first child opens a new session, forks again and exits, which leaves the second child to run the
 * program without the caller as parent. That second child reports its pid and any error over a
 * close-on-exec pipe. The caller reads until the pipe closes, so SpawnDetached returns only once
 * the exec has succeeded or failed.
 */
#include "platform/service_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/last_error.h"

namespace plat::scm {

namespace {

// Messages from the detached child over the close-on-exec pipe.
struct SpawnMessage {
  int32_t kind;  // kPid or kErrno
  int32_t value;
};
constexpr int32_t kPid = 1;
constexpr int32_t kErrno = 2;

// The pointers lead into `strings`, which must stay unchanged while they are used. execve needs
// the null at the end.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

void Report(int fd, int32_t kind, int32_t value) {
  SpawnMessage m{kind, value};
  ssize_t ignored = write(fd, &m, sizeof m);
  (void)ignored;
}

// Runs in the grandchild: only async-signal-safe calls from here on.
[[noreturn]] void ExecDetached(int report_fd, const char* path, char* const* argv,
                               char* const* envp) {
  // Ignored signals and the signal mask survive an exec, so both are reset. Handlers go first, so
  // that a signal held back until now cannot run the caller's handler here. The calls for SIGKILL
  // and SIGSTOP fail, which does no harm.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    Report(report_fd, kErrno, errno);
    _exit(127);
  }
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  // Closes all but the pipe: with report_fd 7 these are 3 to 6, then 8 and up. The pipe itself
  // must stay open to report a failed exec.
  if (report_fd > 3) close_range(3, report_fd - 1, 0);
  close_range(report_fd + 1, ~0U, 0);
  if (chdir("/") != 0) {
    Report(report_fd, kErrno, errno);
    _exit(127);
  }
  // Sent before the exec, since nothing here runs after a successful one. A failed exec therefore
  // sends two messages.
  Report(report_fd, kPid, getpid());
  execve(path, argv, envp);
  Report(report_fd, kErrno, errno);
  _exit(127);
}

bool IsExecutableFile(const std::string& path, int* err) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *err = errno;
    return false;
  }
  // Folders carry execute bits too, meaning search, so they are ruled out separately.
  if (S_ISDIR(st.st_mode) || access(path.c_str(), X_OK) != 0) {
    *err = EACCES;
    return false;
  }
  return true;
}

}  // namespace

std::string ResolveProgram(const std::string& program, uint32_t* error) {
  int err = ENOENT;
  if (program.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    return "";
  }
  if (program.find('/') != std::string::npos) {
    std::string path = program;
    if (path[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    if (IsExecutableFile(path, &err)) return path;
  } else {
    const char* env_path = std::getenv("PATH");
    std::string dirs = env_path && *env_path ? env_path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
      size_t colon = dirs.find(':', start);
      std::string dir = dirs.substr(start, colon - start);
      int candidate_err = 0;
      if (!dir.empty() && dir[0] == '/' && IsExecutableFile(dir + "/" + program, &candidate_err))
        return dir + "/" + program;
      // Remembered while the search goes on: if one folder holds a file that may not be executed
      // and no later one has a usable match, the answer is access denied rather than not found.
      if (candidate_err == EACCES) err = EACCES;
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  *error = err == ENOENT || err == ENOTDIR ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(err);
  return "";
}

SpawnResult SpawnDetached(const std::string& path, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env) {
  SpawnResult result;
  // Everything the children need is built before fork: they may not allocate.
  std::vector<char*> argv_ptrs = Pointers(argv);
  std::vector<char*> env_ptrs = Pointers(env);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.error = Win32ErrorFromErrno(errno);
    return result;
  }
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    // Done before the second fork, so the program is not the session leader and cannot acquire a
    // controlling terminal by opening one.
    setsid();
    pid_t grandchild = fork();
    if (grandchild < 0) Report(pipe_fds[1], kErrno, errno);
    if (grandchild != 0) _exit(0);
    ExecDetached(pipe_fds[1], path.c_str(), argv_ptrs.data(), env_ptrs.data());
  }
  int fork_errno = errno;
  // The caller's own write end must be closed, or the read loop below would never see the end of
  // the pipe.
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    result.error = Win32ErrorFromErrno(fork_errno);
    return result;
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // Reads until the exec closes the pipe (or the child reports and exits).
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
  // An exec error overrides the pid already received. ECHILD covers a child that ended without any
  // message.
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
  // getrandom may give fewer bytes than asked for, so the rest is requested until all 16 are
  // there; they make 32 hex digits.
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
