// Starting a service's process, detached from the caller; used only by the
// service manager.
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

// Finds the program of argv[0]: a name without "/" is looked up in PATH, a
// relative path is taken from the current folder. Returns the absolute path,
// or "" with `*error` set (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED).
std::string ResolveProgram(const std::string& program, uint32_t* error);

// Runs `path` with `argv` and exactly the environment `env` in a new session,
// reparented away from the caller (no zombie stays behind), with standard
// input and output on /dev/null, no other inherited descriptors, default
// signal handling, an empty signal mask and "/" as working folder. The
// result's pid is the program's; an exec failure is reported as its error.
SpawnResult SpawnDetached(const std::string& path, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env);

// A fresh random start token (hex); "" when the system has no randomness
// to give (a guessable token would be worse than no start).
std::string NewStartToken();

}  // namespace plat::scm
