/*
 * Checks that debug lines reach standard error, each with the process id in front, only while the
 * environment variable is "1". A helper points the real descriptor at a temporary file, so the
 * tests see exactly what was written.
 */
#include "platform/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/unique_fd.h"
#include "testing/TempDir.h"

namespace {

// What OutputDebugString wrote to standard error while `lines` were given.
std::string StandardErrorOf(std::initializer_list<const char*> lines) {
  testing_gw::TempDir dir;
  const std::string path = dir.File("stderr");
  plat::UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  plat::UniqueFd saved(dup(STDERR_FILENO));
  // Redirects the descriptor itself, so output is caught however it is written.
  dup2(file.get(), STDERR_FILENO);
  for (const char* line : lines) plat::OutputDebugString(line);
  // Standard error is put back before the file is read, so later messages go to the usual place
  // again.
  dup2(saved.get(), STDERR_FILENO);
  return testing_gw::ReadFile(path);
}

TEST(DebugOutputTest, StandardErrorOnlyWhileTheSettingAsks) {
  const std::string pid = std::to_string(getpid());
  {
    testing_gw::ScopedEnv on(plat::kDebugOutputVariable, "1");
    EXPECT_EQ(StandardErrorOf({"-->GetBinInfo", "<--GetBinInfo"}),
              "[debug " + pid + "] -->GetBinInfo\n[debug " + pid + "] <--GetBinInfo\n");
  }
  // Only "1" switches the output on; other words that suggest yes do not.
  for (const char* value : {"", "0", "yes"}) {
    testing_gw::ScopedEnv other(plat::kDebugOutputVariable, value);
    EXPECT_EQ(StandardErrorOf({"-->GetBinInfo"}), "") << value;
  }
}

}  // namespace
