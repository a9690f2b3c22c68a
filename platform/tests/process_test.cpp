/*
 * Starts real programs and checks what they receive, what they leave behind and which error a
 * failed start gives. Most tests go through Finished, which starts a program, waits for its end
 * and keeps the Process, so that output and exit status are complete when read. Detached programs
 * take another path: they are not children of the test, so their end is learned from a record file
 * that the test polls for.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "testing/Eventually.h"
#include "testing/TempDir.h"

namespace plat {
namespace {

using testing_gw::ReadFile;
using testing_gw::ScopedEnv;
using testing_gw::TempDir;

// Runs `argv` to its end with output and error collected.
struct Finished {
  // Null when the start failed, so tests assert on it before they use it.
  std::unique_ptr<Process> process;
  Finished(const std::vector<std::string>& argv, ProcessOptions options) {
    // Streams left at kInherit are turned into pipes so that they can be collected; a mode the
    // test chose, such as kNull or kToOutput, stays.
    if (options.output == StreamMode::kInherit) options.output = StreamMode::kPipe;
    if (options.error == StreamMode::kInherit) options.error = StreamMode::kPipe;
    process = Process::Start(argv, options);
    if (process) {
      EXPECT_TRUE(process->Wait(kProcessWaitForever));
    }
  }
  // A failed start gives a text of its own, so it isn't mistaken for a program that printed
  // nothing.
  std::string out() const { return process ? process->output() : "not started"; }
};

// Splits at newlines and keeps empty lines, but drops text after the last newline: "a\n\nb" gives
// "a" and "". The empty argument in the next test depends on the empty line being kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(ProcessTest, ArgumentsReachTheProgramAsTheyAreWithNoShellBetween) {
  const std::vector<std::string> args = {"a b", "\"quoted\"", "$HOME", "*", "", "x;y"};
  // printf repeats its format until the arguments run out, so each comes back on its own line. A
  // shell in between would have split, expanded or dropped some of them.
  std::vector<std::string> argv = {"printf", "%s\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  // A bare name is looked up in the PATH the program gets.
  Finished run(argv, ProcessOptions());
  ASSERT_TRUE(run.process) << GetLastError();
  EXPECT_EQ(Lines(run.out()), args);
  EXPECT_EQ(run.process->exit_status().exit_code, 0);
}

TEST(ProcessTest, RunsInItsFolderWithExactlyOrAtLeastTheEnvironmentGiven) {
  TempDir dir;
  const std::string script = dir.File("show");
  testing_gw::WriteFile(script, "#!/bin/sh\npwd\n/usr/bin/env\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);

  ProcessOptions exact;
  exact.working_folder = dir.path();
  exact.inherit_environment = false;
  // The second entry has a further '=' in its value; only the first one ends the name.
  exact.environment = {"ONLY=this", "ALSO=that=too"};
  // A relative program is taken from the folder it runs in.
  Finished alone({"./show"}, exact);
  ASSERT_TRUE(alone.process) << GetLastError();
  std::vector<std::string> lines = Lines(alone.out());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], dir.path());
  std::vector<std::string> env(lines.begin() + 1, lines.end());
  // The shell adds PWD of its own; nothing of the caller's comes through.
  std::erase_if(env, [](const std::string& e) { return e.rfind("PWD=", 0) == 0; });
  std::sort(env.begin(), env.end());
  EXPECT_EQ(env, (std::vector<std::string>{"ALSO=that=too", "ONLY=this"}));

  ScopedEnv keep("GW_PROCESS_KEEP", "old");
  ScopedEnv drop("GW_PROCESS_DROP", "gone");
  ScopedEnv same("GW_PROCESS_SAME", "same");
  ProcessOptions inherited;
  // Three forms on top of the inherited variables: NAME=value replaces or adds, and a bare NAME
  // removes. GW_PROCESS_SAME isn't listed and so must come through unchanged.
  inherited.environment = {"GW_PROCESS_KEEP=new", "GW_PROCESS_ADD=added", "GW_PROCESS_DROP"};
  Finished over({script}, inherited);
  ASSERT_TRUE(over.process) << GetLastError();
  const std::string out = over.out();
  // The leading newline ties each match to the start of a line. It is there for the first variable
  // too, because the script prints its folder before the environment.
  for (const char* present : {"\nGW_PROCESS_KEEP=new\n", "\nGW_PROCESS_ADD=added\n",
                              "\nGW_PROCESS_SAME=same\n", "\nPATH="})
    EXPECT_NE(out.find(present), std::string::npos) << present << " in\n" << out;
  EXPECT_EQ(out.find("GW_PROCESS_DROP"), std::string::npos) << out;
  EXPECT_EQ(out.find("GW_PROCESS_KEEP=old"), std::string::npos) << out;
}

TEST(ProcessTest, StreamsGoWhereTheOptionsSay) {
  ProcessOptions joined;
  joined.error = StreamMode::kToOutput;
  Finished both({"/bin/sh", "-c", "echo out; echo err >&2; cat"}, joined);  // cat reads /dev/null
  ASSERT_TRUE(both.process) << GetLastError();
  // Both streams share one pipe, so the lines keep the order in which they were written.
  EXPECT_EQ(both.out(), "out\nerr\n");

  ProcessOptions quiet;
  quiet.output = StreamMode::kNull;
  Finished dropped({"/bin/sh", "-c", "echo out; echo err >&2"}, quiet);
  ASSERT_TRUE(dropped.process);
  EXPECT_EQ(dropped.process->output(), "");
  EXPECT_EQ(dropped.process->error_output(), "err\n");

  // Much more than a pipe holds, on both streams: collected while waiting.
  Finished big({"/bin/sh", "-c", "head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2"},
          ProcessOptions());
  ASSERT_TRUE(big.process);
  EXPECT_EQ(big.process->output().size(), 1000000u);
  EXPECT_EQ(big.process->error_output().size(), 300000u);
}

TEST(ProcessTest, NoDescriptorOfTheCallerReachesTheProgram) {
  const int inheritable = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(inheritable, 0);
  // A second inheritable copy under a high number, which the shell and ls would not come to use
  // for files of their own.
  ASSERT_EQ(dup2(inheritable, 100), 100);
  // $$ is the shell's process id, so the listing shows the descriptors that the started program
  // was given.
  Finished run({"/bin/sh", "-c", "ls /proc/$$/fd"}, ProcessOptions());
  // Closed before the checks, so that a failed ASSERT can't leave them open for later tests.
  close(100);
  close(inheritable);
  ASSERT_TRUE(run.process);
  // The shell's own streams, nothing of ours.
  const std::vector<std::string> fds = Lines(run.out());
  for (const char* standard : {"0", "1", "2"})
    EXPECT_NE(std::find(fds.begin(), fds.end(), standard), fds.end()) << run.out();
  EXPECT_EQ(std::find(fds.begin(), fds.end(), "100"), fds.end()) << run.out();
}

TEST(ProcessTest, ExitCodeOrSignal) {
  Finished exited({"/bin/sh", "-c", "exit 3"}, ProcessOptions());
  ASSERT_TRUE(exited.process);
  EXPECT_EQ(exited.process->exit_status().exit_code, 3);
  EXPECT_EQ(exited.process->exit_status().signal, 0);

  Finished killed({"/bin/sh", "-c", "kill -TERM $$"}, ProcessOptions());
  ASSERT_TRUE(killed.process);
  // A program ended by a signal has no exit code, hence -1; one that exits by itself has signal 0.
  EXPECT_EQ(killed.process->exit_status().exit_code, -1);
  EXPECT_EQ(killed.process->exit_status().signal, SIGTERM);
}

TEST(ProcessTest, WaitPollsOrTimesOutAndKillEndsTheProgram) {
  std::unique_ptr<Process> sleeper = Process::Start({"/bin/sleep", "30"}, ProcessOptions());
  ASSERT_TRUE(sleeper) << GetLastError();
  // A time-out of 0 polls: it returns at once with the same error as a wait that ran out.
  EXPECT_FALSE(sleeper->Wait(0));
  EXPECT_EQ(GetLastError(), WAIT_TIMEOUT_ERROR);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleeper->Wait(50));
  EXPECT_EQ(GetLastError(), WAIT_TIMEOUT_ERROR);
  // Only a lower bound is checked, since a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));

  ASSERT_TRUE(sleeper->Kill(SIGKILL)) << GetLastError();
  // Kill only sends the signal; the exit status is there after a Wait has seen the end.
  ASSERT_TRUE(sleeper->Wait(kProcessWaitForever));
  EXPECT_EQ(sleeper->exit_status().signal, SIGKILL);
  // Once the program has been reaped its process id may be given to another one, so a later Kill
  // must be refused, not sent.
  EXPECT_FALSE(sleeper->Kill(SIGTERM));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // An owner that goes away takes its running program with it.
  std::unique_ptr<Process> abandoned = Process::Start({"/bin/sleep", "30"}, ProcessOptions());
  ASSERT_TRUE(abandoned);
  // Saved first, because the object is gone when the id is checked.
  const pid_t pid = abandoned->pid();
  abandoned.reset();
  // Signal 0 sends nothing and only tests for the process. It would still succeed for a dead but
  // unreaped child, so its failure shows that the child was reaped.
  EXPECT_NE(kill(pid, 0), 0);  // killed and reaped: no such process left
}

TEST(ProcessTest, StartFailuresNameTheirCause) {
  TempDir dir;
  testing_gw::WriteFile(dir.File("plain"), "#!/bin/sh\n");
  ProcessOptions in_missing_folder;
  in_missing_folder.working_folder = dir.File("missing");
  ProcessOptions piped_input;
  piped_input.input = StreamMode::kPipe;
  ProcessOptions output_to_output;
  output_to_output.output = StreamMode::kToOutput;
  ProcessOptions exact_without_path;
  exact_without_path.inherit_environment = false;
  // Each case pairs a start that must fail with its error. Missing files, permissions, the working
  // folder and unsupported stream modes have to stay distinguishable to the caller.
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    ProcessOptions options;
    uint32_t error;
  } cases[] = {
      {"missing program", {dir.File("none")}, ProcessOptions(), ERROR_FILE_NOT_FOUND},
      {"bare name without PATH", {"sh"}, exact_without_path, ERROR_FILE_NOT_FOUND},
      {"not executable", {dir.File("plain")}, ProcessOptions(), ERROR_ACCESS_DENIED},
      {"a folder", {dir.path()}, ProcessOptions(), ERROR_FILE_NOT_FOUND},
      {"missing working folder", {"/bin/true"}, in_missing_folder, ERROR_DIRECTORY},
      {"no arguments", {}, ProcessOptions(), ERROR_INVALID_PARAMETER},
      {"input from a pipe", {"/bin/true"}, piped_input, ERROR_INVALID_PARAMETER},
      {"output to output", {"/bin/true"}, output_to_output, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Cleared first, so that an error left by the case before can't pass for this one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Process::Start(c.argv, c.options), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // The program itself may fail only once it runs: a named file that is
  // gone by then is reported as missing.
  ProcessOptions named;
  named.program = dir.File("gone");
  EXPECT_EQ(Process::Start({"gone"}, named), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The monitor writes the record once the program has ended.
::testing::AssertionResult Recorded(const std::string& record) {
  // Polls for the file, since a program that isn't a child can't be waited for. Callers read the
  // record as soon as it exists, so they rely on it appearing with its full text.
  return testing_gw::Eventually([&] { return access(record.c_str(), F_OK) == 0; },
                                "the end record " + record);
}

TEST(ProcessTest, DetachedProgramsAreNoChildrenAndTheirEndIsRecorded) {
  TempDir dir;
  ProcessOptions options;
  options.working_folder = dir.path();
  options.inherit_environment = false;
  options.environment = {"EXIT_CODE=7"};
  options.output = StreamMode::kNull;
  options.error = StreamMode::kNull;
  const std::string record = dir.File("end");
  // One exit status proves both settings: in a wrong folder the test command fails and the shell
  // ends with 1, and 7 can only come from the given EXIT_CODE.
  const pid_t exited = StartDetached({"/bin/sh", "-c", "test \"$PWD\" = \"" + dir.path() +
                                                           "\" && exit $EXIT_CODE"},
                                     options, record);
  ASSERT_GT(exited, 0) << GetLastError();
  EXPECT_EQ(waitpid(exited, nullptr, WNOHANG), -1);  // not ours to reap
  EXPECT_EQ(errno, ECHILD);
  ASSERT_TRUE(Recorded(record));
  EXPECT_EQ(ReadFile(record), "pid=" + std::to_string(exited) + "\nsignal=0\nstatus=7\n");
  struct stat st;
  ASSERT_EQ(stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // The old record must go, or Recorded would succeed at once and the first program's end would be
  // read as the second's.
  ASSERT_EQ(unlink(record.c_str()), 0);
  const pid_t killed = StartDetached({"/bin/sh", "-c", "kill -KILL $$"}, options, record);
  ASSERT_GT(killed, 0) << GetLastError();
  ASSERT_TRUE(Recorded(record));
  EXPECT_EQ(ReadFile(record), "pid=" + std::to_string(killed) + "\nsignal=9\nstatus=0\n");

  // A pipe is refused because StartDetached hands back only a process id, with no object that
  // could collect the output.
  options.output = StreamMode::kPipe;
  EXPECT_EQ(StartDetached({"/bin/true"}, options, record), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  options.output = StreamMode::kNull;
  // A program that can't be started is reported to the caller directly, as with Process::Start,
  // and not through the record.
  EXPECT_EQ(StartDetached({dir.File("none")}, options, record), -1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace plat
