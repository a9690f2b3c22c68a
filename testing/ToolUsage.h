// Checks of the command-line conventions every operator tool keeps.
#pragma once

#include <string>

#include "testing/Process.h"

namespace testing_gw {

// `program` (a full path) run with -h and with --help prints its usage
// ("usage: " and its file name first, its exit codes named) on standard
// output, nothing on standard error, and exits 0.
void ExpectHelp(const std::string& program);

// `result` is a usage error of `program`: exit code 2, nothing on standard
// output, and on standard error `problem` (may be "") followed by the usage.
void ExpectUsageError(const std::string& program, const ProcessResult& result, const std::string& problem);

}  // namespace testing_gw
