// A database file that exists but cannot be written - the file itself, or
// its folder, where the engine keeps its log files - is refused at connect
// with an error that says so and names the file.
//
// Root may write anything, so the connect runs in a forked child that has
// become "nobody" first.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

struct Outcome {
  int code = 1;
  std::string message;
};

// Connects to `file` as nobody in a child process.
Outcome ConnectAsNobody(const std::string& file) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int code = 1;
    char message[512] = "cannot become nobody";
    if (setgroups(0, nullptr) == 0 && setgid(kNoGroup) == 0 && setuid(kNobody) == 0) {
      SQLCA ca;
      db_init(&ca);
      std::string text = SaLogin(file);
      db_string_connect(&ca, text.data());
      code = ca.sqlcode;
      sqlerror_message(&ca, message, sizeof message);
      db_fini(&ca);
    }
    std::string report = std::to_string(code) + "\n" + message;
    ssize_t written = write(fds[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(fds[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  Outcome outcome;
  size_t newline = report.find('\n');
  if (newline == std::string::npos) return outcome;
  outcome.code = std::stoi(report.substr(0, newline));
  outcome.message = report.substr(newline + 1);
  return outcome;
}

struct Case {
  const char* name;
  bool folder_is_nobodys;
  mode_t file_mode;
  int code;
  const char* says;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UnwritableDatabaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(UnwritableDatabaseTest, ConnectSaysWhatCannotBeWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  testing_gw::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.File("data");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string file = MakeSaDatabase(dir, "data/main.db");
  ASSERT_EQ(chown(file.c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(chmod(file.c_str(), GetParam().file_mode), 0);
  if (GetParam().folder_is_nobodys) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNoGroup), 0);
  }

  Outcome outcome = ConnectAsNobody(file);
  EXPECT_EQ(outcome.code, GetParam().code) << outcome.message;
  if (GetParam().code != 0) {
    EXPECT_NE(outcome.message.find(GetParam().says), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("'" + file + "'"), std::string::npos) << outcome.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UnwritableDatabaseTest,
    ::testing::Values(Case{"Writable", true, 0600, 0, ""},
                      Case{"ReadOnlyFile", true, 0400, -82, "cannot be opened for reading and writing"},
                      Case{"ReadOnlyFolder", false, 0600, -82, "does not allow writing"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sqlany_test
