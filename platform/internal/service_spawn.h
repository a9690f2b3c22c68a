// Starting a service's process, detached from the caller and watched by a
// monitor that records how it ended; used only by the service manager.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat::scm {

struct SpawnResult {
  pid_t pid = -1;
  uint32_t error = 0;  // Win32 error when the program could not be started
};

// Finds the program of argv[0] for a process that runs in `working_folder`:
// a name without "/" is looked up in the absolute folders of `search_path`
// (a colon-separated list), a relative path is taken from `working_folder`.
// Returns the absolute path, or "" with `*error` set and `*problem` naming
// the path and what is wrong with it: ERROR_FILE_NOT_FOUND when no file of
// that name exists (a folder of that name does not count, nor does a folder
// of the list that cannot be searched), ERROR_ACCESS_DENIED when the file
// found may not be executed.
std::string ResolveProgram(const std::string& program, const std::string& search_path,
                           const std::string& working_folder, uint32_t* error,
                           std::string* problem);

// Runs `path` with `argv` and exactly the environment `env` in a new session,
// in `working_folder`, with standard input and output on /dev/null, no other
// inherited descriptors, default signal handling and an empty signal mask.
// The caller is left at once (no zombie stays behind): a monitor process,
// detached as well, waits for the program and, when it ends, writes
// `exit_record` (replaced atomically) before it reaps the program, so whoever
// sees the program gone finds its record. The record holds three lines,
// "pid=N", "signal=N" (0 when the program exited) and "status=N" (its exit
// status; 0 after a signal). The result's pid is the program's; an exec
// failure is reported as its error.
SpawnResult SpawnDetached(const std::string& path, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& working_folder,
                          const std::string& exit_record);

// A fresh random start token (hex); "" when the system has no randomness
// to give (a guessable token would be worse than no start).
std::string NewStartToken();

}  // namespace plat::scm
