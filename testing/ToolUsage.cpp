/*
 * Checks a tool's exit code, standard output and standard error against the shared usage layout,
 * using non-fatal expectations so that one call can report several broken rules.
 */
#include "testing/ToolUsage.h"

#include <gtest/gtest.h>

namespace testing_gw {

namespace {

// With no slash, rfind gives npos and adding 1 wraps to 0, so the whole name stays.
std::string UsageStart(const std::string& program) {
  return "usage: " + program.substr(program.rfind('/') + 1);
}

}  // namespace

void ExpectHelp(const std::string& program) {
  for (const char* help : {"-h", "--help"}) {
    SCOPED_TRACE(help);
    const ProcessResult r = RunProcess({program, help});
    EXPECT_EQ(r.exit_code, 0);
    // Searching backwards from position 0 makes this a starts-with test.
    EXPECT_EQ(r.out.rfind(UsageStart(program), 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit codes"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

void ExpectUsageError(const std::string& program, const ProcessResult& result, const std::string& problem) {
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  const size_t usage = result.err.find(UsageStart(program));
  EXPECT_NE(usage, std::string::npos) << result.err;
  EXPECT_EQ(result.err.substr(0, usage), problem);
}

}  // namespace testing_gw
