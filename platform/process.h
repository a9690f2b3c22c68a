// Starting programs: without a shell, in a given folder, with a given
// environment and standard streams, and waiting for their end.
//
// A program is started from an argument vector. Nothing comes between the
// caller and the program: no argument is split, expanded or quoted. Where
// running a shell command is the job, run the shell itself
// ({"/bin/sh", "-c", command}, {"/bin/sh", "config.cmd"}).
//
// A started program gets default signal handling, an empty signal mask, and
// no descriptor of the caller's but the standard streams its options give it:
// every other descriptor is closed when it starts, close-on-exec or not.
//
// Failing calls set the thread's last error (platform/last_error.h) and
// return false, nullptr or -1.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace plat {

// Wait time-out that never expires (INFINITE).
inline constexpr uint32_t kProcessWaitForever = 0xFFFFFFFF;

// Where a standard stream of a started program goes.
enum class StreamMode {
  kInherit,   // the caller's own stream of that number
  kNull,      // /dev/null
  kPipe,      // output and error only: collected for the caller (Process::output())
  kToOutput,  // error only: wherever standard output goes
};

struct ProcessOptions {
  // The file to run, used as it is (a relative path is taken from the
  // caller's current folder). "" runs argv[0], found as FindProgram finds it
  // with the PATH of the program's environment and its working folder.
  std::string program;
  // The folder the program runs in; "" for the caller's current folder. A
  // relative folder is taken from the caller's current folder.
  std::string working_folder;
  // true: the caller's environment with `environment` applied over it, each
  // "NAME=VALUE" replacing or adding its variable and a bare "NAME" removing
  // it. false: exactly the "NAME=VALUE" entries of `environment`.
  bool inherit_environment = true;
  std::vector<std::string> environment;
  StreamMode input = StreamMode::kNull;  // kInherit or kNull
  StreamMode output = StreamMode::kInherit;
  StreamMode error = StreamMode::kInherit;
};

// The file `program` names for a process that runs in `working_folder` (an
// absolute folder) with the search path `search_path` (folders separated by
// ":"): a name without "/" is looked up in the absolute folders of the
// search path, in order; a relative path is taken from `working_folder`.
// Returns the absolute path, or "" with `*error` set and `*problem` naming
// the path and what is wrong with it: ERROR_FILE_NOT_FOUND when no file of
// that name exists (a folder of that name does not count, nor does a folder
// of the search path that cannot be searched), ERROR_ACCESS_DENIED when the
// file found may not be run. The thread's last error is left alone.
std::string FindProgram(const std::string& program, const std::string& search_path,
                        const std::string& working_folder, uint32_t* error,
                        std::string* problem);

// How a process ended.
struct ProcessExit {
  int exit_code = -1;  // its exit code; -1 when a signal ended it
  int signal = 0;      // the signal that ended it; 0 when it exited
};

// A started program, a child of the caller. Used by one thread at a time.
class Process {
 public:
  // Starts the program of `argv` (argv[0] is passed to it as its name).
  // nullptr with the last error: ERROR_INVALID_PARAMETER for an empty argv
  // or a stream mode its stream does not take; ERROR_FILE_NOT_FOUND when
  // the program is not there; ERROR_ACCESS_DENIED when it may not be run;
  // ERROR_DIRECTORY when the working folder cannot be entered; other system
  // errors as Win32ErrorFromErrno maps them.
  static std::unique_ptr<Process> Start(const std::vector<std::string>& argv,
                                        const ProcessOptions& options);

  // A program still running is killed (SIGKILL) and waited for: none
  // outlives the object that started it, and none is left a zombie.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Waits at most `timeout_ms` (0: only looks; kProcessWaitForever) for the
  // program to end, collecting its piped output meanwhile, so a program that
  // writes much never blocks on a full pipe. True once it has ended (then
  // exit_status() tells how, and output() holds all it wrote while it ran);
  // false with WAIT_TIMEOUT_ERROR while it runs.
  bool Wait(uint32_t timeout_ms);

  // How it ended; valid once Wait has returned true.
  const ProcessExit& exit_status() const { return exit_; }

  // Sends `signal` (SIGTERM, SIGKILL, ...) to the program. False with
  // ERROR_INVALID_HANDLE once Wait has seen it end.
  bool Kill(int signal);

  // What the program wrote to its standard output / error so far, when that
  // stream is a pipe (kPipe); "" otherwise.
  const std::string& output() const { return output_; }
  const std::string& error_output() const { return error_output_; }

 private:
  Process(pid_t pid, UniqueFd output, UniqueFd error);
  bool Reap(bool block);
  void ReadPipes(int timeout_ms);
  void DrainPipes();

  const pid_t pid_;
  UniqueFd pid_fd_;  // readable once the program has ended; none on old kernels
  UniqueFd output_pipe_;
  UniqueFd error_pipe_;
  std::string output_;
  std::string error_output_;
  bool ended_ = false;
  ProcessExit exit_;
};

// Starts a program that outlives the caller: it runs in a new session and
// is no child of the caller (no zombie is left, nothing to wait for). A
// monitor process, detached as well, waits for it and, when it ends, writes
// `end_record` (replaced atomically, mode 0644) before it reaps it, so whoever
// sees the program gone finds its record. The record holds three lines,
// "pid=N", "signal=N" (0 when the program exited) and "status=N" (its exit
// code; 0 after a signal). `options` as for Process::Start; kPipe is refused
// (ERROR_INVALID_PARAMETER). Returns the program's process id, or -1 with
// the last error as Process::Start sets it.
pid_t StartDetached(const std::vector<std::string>& argv, const ProcessOptions& options,
                    const std::string& end_record);

}  // namespace plat
