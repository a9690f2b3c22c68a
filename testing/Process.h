// Runs a program to its end and collects what it printed. For tests that
// drive the system's programs from outside.
#pragma once

#include <string>
#include <vector>

namespace testing_gw {

struct ProcessResult {
  int exit_code = -1;     // -1 when it did not end normally (signal, time-out)
  bool timed_out = false;
  std::string out;        // standard output
  std::string err;        // standard error
};

// Starts `argv` (argv[0] is the program path, used as it is) with the current
// environment, standard input from /dev/null, and waits at most `timeout_ms`;
// a program still running then is killed. A program that cannot be started
// gives exit code -1 and the reason in `err`.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeout_ms = 30000);

}  // namespace testing_gw
