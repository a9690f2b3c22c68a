/*
 * Exercises the service manager end to end, with real service processes and a database in a
 * temporary folder. The fixture points GW_SCM_ROOT at that folder before it opens the manager, so
 * the calls made here, the command-line tool and the started services share one database. A
 * typical test creates a record, starts it, waits for a state, sends controls, and then compares
 * status, last error and the log the test service writes. Service handles are collected in the
 * fixture, whose teardown kills whatever still runs. Tests that need a second user skip themselves
 * unless run as root.
 */
#include "platform/service_manager.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/internal/service_database.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "testing/Eventually.h"
#include "testing/TempDir.h"

namespace {

using namespace plat;
using testing_gw::Eventually;
using testing_gw::ReadFile;
using testing_gw::ScopedEnv;
using testing_gw::TempDir;

// The path is joined by literal concatenation, so GW_BIN_DIR has to be a string literal.
const std::string kServiceProgram = GW_BIN_DIR "/scm_test_service";
const std::string kScmTool = GW_BIN_DIR "/scmtool";


// An exit code of -1 means that there was no normal exit: the command could not be started or was
// ended by a signal.
struct CommandResult {
  int exit_code = -1;
  std::string output;
};

// Runs a shell command line with stderr joined to stdout.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // The redirection is appended to the text, so in a line such as "cd x && tool" it covers the
  // last command only.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Runs `argv` as uid/gid 65534 ("nobody"), collecting its output; needs root.
CommandResult RunAsNobody(const std::vector<std::string>& argv) {
  CommandResult result;
  // The argument array is built before the fork, because the child must not allocate memory. Its
  // pointers borrow the strings of argv, and execv needs the null entry at the end.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  // Both pipe ends close themselves on exec. The copies that dup2 makes on 1 and 2 do not inherit
  // that flag, so the program keeps its output and nothing else of the pipe.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    // Only system calls from here on.
    dup2(out[1], 1);
    dup2(out[1], 2);
    // The order matters: once the uid is given up, the process may no longer change its groups or
    // gid. If one step fails the program is not run at all, rather than run with too many rights.
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)
      execv(args[0], args.data());
    // Reached only when a step above or execv failed. _exit skips the exit handlers and stdio
    // buffers copied from the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  // The parent has to drop its write end, or the read loop below would never see the end of the
  // output.
  close(out[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // After a failed fork child is -1; waiting is skipped then, since waitpid(-1) would collect some
  // other child.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  return result;
}

// A newline ends a line rather than separating two, so "a\nb\n" gives two lines and no empty third
// one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Changes the current folder for the object's life.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& folder) {
    char cwd[PATH_MAX];
    // Falls back to "/" when the current folder cannot be read, so that the destructor has
    // somewhere to return to.
    old_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  // Runs also when an ASSERT leaves the test early. The current folder belongs to the whole
  // process, so later tests would otherwise inherit it.
  ~ScopedCwd() { EXPECT_EQ(chdir(old_.c_str()), 0); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

// Gives each test a database of its own and the steps they share. The handles made by Create
// belong to the fixture, which closes them in TearDown, so a test must not close them itself.
class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are constructed before SetUp runs, so GW_SCM_ROOT already names the temporary
    // folder here. If the ASSERT below fails, the test body is skipped but TearDown still runs,
    // which is why that checks manager_ for null.
    manager_ = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr) << GetLastError();
  }

  void TearDown() override {
    // A failed test must not leave a service process behind.
    for (SC_HANDLE s : services_) {
      SERVICE_STATUS_PROCESS status;
      // A pid of 0 means that no process runs. It must not reach kill, because kill(0, SIGKILL)
      // would hit the test's own process group.
      if (QueryServiceStatusEx(s, &status) && status.dwProcessId != 0)
        kill(static_cast<pid_t>(status.dwProcessId), SIGKILL);
      CloseServiceHandle(s);
    }
    if (manager_) CloseServiceHandle(manager_);
  }

  // Returns null on failure and leaves the last error for the caller to check, as the tests of
  // refused names do. The display name is derived, so "beta" is listed as "beta display"; a test
  // that needs another one calls CreateService itself.
  SC_HANDLE Create(const std::string& name, const std::string& command_line,
                   uint32_t start_type = SERVICE_DEMAND_START) {
    SC_HANDLE s = CreateService(manager_, name, name + " display", SERVICE_ALL_ACCESS,
                                SERVICE_WIN32_OWN_PROCESS, start_type, SERVICE_ERROR_NORMAL,
                                command_line, "", "", "", "");
    if (s) services_.push_back(s);
    return s;
  }

  // The test service, logging its controls to log().
  SC_HANDLE CreateTestService(const std::string& name, const std::string& extra = "") {
    // Program and log path are quoted so that a space in either does not split it. Options in
    // extra are appended as they are and must bring their own leading space, as " shutdown" does.
    return Create(name, "\"" + kServiceProgram + "\" \"" + log() + "\"" + extra);
  }

  // All test services of one test write to this same file. A test that compares the whole content
  // therefore runs one service at a time, or removes the file in between.
  std::string log() const { return dir_.File("controls.log"); }

  static SERVICE_STATUS_PROCESS Status(SC_HANDLE s) {
    SERVICE_STATUS_PROCESS status;
    EXPECT_TRUE(QueryServiceStatusEx(s, &status)) << GetLastError();
    return status;
  }

  // Each check asks for a fresh status. The AssertionResult lets the caller choose between EXPECT
  // and ASSERT and carries the description into the failure message.
  static ::testing::AssertionResult WaitForState(SC_HANDLE s, uint32_t state) {
    return Eventually([&] { return Status(s).dwCurrentState == state; },
                      "the service reaches state " + std::to_string(state));
  }

  // Starts `s` and waits until it runs; returns its pid.
  static pid_t StartRunning(SC_HANDLE s) {
    // These are EXPECTs because ASSERT needs a function that returns void. After a failure the
    // returned pid may thus be 0, so callers check it before they pass it to kill.
    EXPECT_TRUE(StartService(s)) << GetLastError();
    EXPECT_TRUE(WaitForState(s, SERVICE_RUNNING));
    return static_cast<pid_t>(Status(s).dwProcessId);
  }

  // A service reports STOPPED while its process is still alive. Tests wait for this later moment
  // before they look at what the process does on its way out.
  static ::testing::AssertionResult WaitProcessGone(pid_t pid) {
    return Eventually([&] { return !scm::ProcessAlive(pid, 0); },
                      "process " + std::to_string(pid) + " ends");
  }

  // The order of these members matters: root_env_ uses dir_ and so must be declared after it. On
  // destruction the environment is restored first and the folder goes last.
  TempDir dir_;
  ScopedEnv root_env_{"GW_SCM_ROOT", dir_.File("scm")};
  SC_HANDLE manager_ = nullptr;
  // TearDown closes each handle in here. A test that calls CreateService directly has to add its
  // handle, or its process may outlive a failed test.
  std::vector<SC_HANDLE> services_;
};

// Only regular files are returned, at any depth. The database also holds folders and, for a
// running service, its control socket, which cannot be read like a file.
std::vector<std::string> FilesUnder(const std::string& path) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path))
    if (e.is_regular_file()) files.push_back(e.path().string());
  return files;
}

// Names are compared without regard to case, and service names and display names share one space:
// the display name "websync" collides with the service WebSync.
TEST_F(ServiceManagerTest, CreateRecordsConfigAndRefusesTakenOrBadNames) {
  // The explicit length of 10 keeps the NUL bytes that end each entry: 5 + 1 for Tcpip and 3 + 1
  // for Afd. Without it the string would stop after the first name.
  const std::string dependencies("Tcpip\0Afd\0", 10);
  SC_HANDLE s = CreateService(manager_, "WebSync", "Web sync\ngateway", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                              SERVICE_ERROR_NORMAL, "\"/opt/gw/websyncsvc\" /etc/gw/ws.ini",
                              "group", dependencies, "", "secret-pw");
  ASSERT_NE(s, nullptr) << GetLastError();
  services_.push_back(s);

  // Opened in another case and with query rights only; the refused DeleteService below depends on
  // those narrow rights.
  SC_HANDLE opened = OpenService(manager_, "WEBSYNC", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  ASSERT_NE(opened, nullptr) << GetLastError();
  QUERY_SERVICE_CONFIG config;
  ASSERT_TRUE(QueryServiceConfig(opened, &config));
  EXPECT_EQ(config.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config.dwStartType, SERVICE_AUTO_START);
  EXPECT_EQ(config.dwErrorControl, SERVICE_ERROR_NORMAL);
  EXPECT_EQ(config.lpBinaryPathName, "\"/opt/gw/websyncsvc\" /etc/gw/ws.ini");
  EXPECT_EQ(config.lpLoadOrderGroup, "group");
  EXPECT_EQ(config.lpDependencies, dependencies);
  EXPECT_EQ(config.lpServiceStartName, "LocalSystem");
  EXPECT_EQ(config.lpDisplayName, "Web sync\ngateway");
  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(opened, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_SERVICE_NEVER_STARTED);
  // A read-only handle may not change anything.
  EXPECT_FALSE(DeleteService(opened));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseServiceHandle(opened);

  // The password given above is accepted but must not be found in any file of the database.
  for (const std::string& file : FilesUnder(dir_.File("scm")))
    EXPECT_EQ(ReadFile(file).find("secret-pw"), std::string::npos) << file;

  EXPECT_EQ(Create("WEBSYNC", "/bin/true"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  // The service name is free here; only the display name is taken, in another case and with its
  // line break.
  EXPECT_EQ(CreateService(manager_, "Other", "web SYNC\ngateway", SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                          "/bin/true", "", "", "", ""),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DUPLICATE_SERVICE_NAME);
  EXPECT_EQ(CreateService(manager_, "Other", "websync", SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                          "/bin/true", "", "", "", ""),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DUPLICATE_SERVICE_NAME);
  EXPECT_EQ(SystemErrorMessage(ERROR_DUPLICATE_SERVICE_NAME),
            "The name is already in use as either a service name or a service display name.");
  EXPECT_EQ(Create("Other", ""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(OpenService(manager_, "NoSuchService", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // A name also becomes a folder under the database root, in lower case, such as scm/running for
  // Running. Separators, "." and ".." would lead to some other folder. Creating and opening must
  // refuse the same names with the same error.
  for (const std::string& bad :
       {std::string(), std::string("a/b"), std::string("a\\b"), std::string("."),
        std::string(".."), std::string("tab\tname"), std::string(256, 'x')}) {
    EXPECT_EQ(Create(bad, "/bin/true"), nullptr) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << bad;
    EXPECT_EQ(OpenService(manager_, bad, SERVICE_ALL_ACCESS), nullptr) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << bad;
  }
}

TEST_F(ServiceManagerTest, StartControlAndStop) {
  SC_HANDLE s = CreateTestService("TestSvc");
  ASSERT_NE(s, nullptr) << GetLastError();
  pid_t pid = StartRunning(s);
  ASSERT_GT(pid, 0);
  // Only STOP is accepted, which is why the pause below is refused.
  EXPECT_EQ(Status(s).dwControlsAccepted, SERVICE_ACCEPT_STOP);

  SERVICE_STATUS status;
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &status)) << GetLastError();
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // Cleared so that the RUNNING found below must come from the refused call itself: a refused
  // control still fills in the current status.
  status = SERVICE_STATUS();
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // The error differs from that of the pause: shutdown is not a control that a caller may send
  // this way, whatever the service accepts.
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_SHUTDOWN, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(StartService(s));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // The service may have finished before the reply was built, so both states are right.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
              status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(WaitForState(s, SERVICE_STOPPED));
  EXPECT_EQ(Status(s).dwWin32ExitCode, 0u);
  // The service reported its controls with STOPPED; a stopped one takes none.
  EXPECT_EQ(Status(s).dwControlsAccepted, 0u);
  // Waiting for the process to end makes sure that the log read next is complete.
  EXPECT_TRUE(WaitProcessGone(pid));
  // Control 4 is the interrogate and control 1 the stop, so the log also fixes their order.
  EXPECT_EQ(ReadFile(log()), "control 4\ncontrol 1\nstopped\n");  // the refused pause never arrived

  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
}

// A socket path is limited to about 100 bytes; a deep database root must
// still reach its services.
TEST_F(ServiceManagerTest, DeepDatabaseRootStillReachesTheService) {
  // The two folder names alone take 60 + 1 + 60 = 121 bytes, more than a socket address holds,
  // before the temporary folder, the service and the socket are added.
  std::string deep = dir_.File(std::string(60, 'd') + "/" + std::string(60, 'e'));
  ScopedEnv root("GW_SCM_ROOT", deep);
  SC_HANDLE deep_manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(deep_manager, nullptr) << GetLastError();
  // Create works on manager_, so the handles are swapped for this one call. The result is checked
  // only after they are swapped back, because an early return in between would leave the wrong
  // handle in manager_. The service handle must go on working once its manager handle is closed.
  std::swap(manager_, deep_manager);
  SC_HANDLE s = CreateTestService(std::string(40, 'S'));
  std::swap(manager_, deep_manager);
  CloseServiceHandle(deep_manager);
  ASSERT_NE(s, nullptr) << GetLastError();
  StartRunning(s);
  SERVICE_STATUS status;
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(WaitForState(s, SERVICE_STOPPED));
}

TEST_F(ServiceManagerTest, StartFailuresReportTheirCause) {
  testing_gw::WriteFile(dir_.File("not-executable"), "#!/bin/sh\n");
  // The detail is searched for as a part of the message, because some messages begin with text
  // that changes from run to run, such as the process that ended.
  struct Case {
    const char* name;
    std::string command_line;
    uint32_t start_type;
    uint32_t error;
    std::string detail;  // what ServiceErrorDetail says, in part
  } cases[] = {
      {"Missing", "\"" + dir_.File("no-such-program") + "\" x", SERVICE_DEMAND_START,
       ERROR_FILE_NOT_FOUND, dir_.File("no-such-program") + ": no such file"},
      {"MissingOnPath", "no-such-program-on-path", SERVICE_DEMAND_START, ERROR_FILE_NOT_FOUND,
       "no-such-program-on-path: not found in /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:"
       "/sbin:/bin"},
      {"NotExecutable", dir_.File("not-executable"), SERVICE_DEMAND_START, ERROR_ACCESS_DENIED,
       dir_.File("not-executable") + ": not an executable file"},
      {"Disabled", kServiceProgram + " " + log(), SERVICE_DISABLED, ERROR_SERVICE_DISABLED, ""},
      {"ExitsAtOnce", "false", SERVICE_DEMAND_START, ERROR_PROCESS_ABORTED,
       " exited with status 1 before its dispatcher connected to the service manager"},
      {"Killed", "sh -c \"kill -KILL $$\"", SERVICE_DEMAND_START, ERROR_PROCESS_ABORTED,
       " killed by signal 9 (SIGKILL) before its dispatcher connected"},
      {"NeverConnects", "/bin/sleep 20", SERVICE_DEMAND_START, ERROR_SERVICE_REQUEST_TIMEOUT,
       " did not connect within 500 ms; it was killed"},
  };
  for (const Case& c : cases) {
    SC_HANDLE s = Create(c.name, c.command_line, c.start_type);
    ASSERT_NE(s, nullptr) << c.name;
    // Only the case that waits for the time-out gets a short one: under load
    // a quick exit may take longer than that to be seen.
    SetServiceStartTimeout(c.error == ERROR_SERVICE_REQUEST_TIMEOUT ? 500 : 30000);
    EXPECT_FALSE(StartService(s)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // The last error gives only the kind of failure; this text has to name the path or the way the
    // process ended.
    EXPECT_NE(ServiceErrorDetail().find(c.detail), std::string::npos)
        << c.name << ": " << ServiceErrorDetail();
    SERVICE_STATUS_PROCESS status = Status(s);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED) << c.name;
    // A disabled service is refused before anything is started, so its record is not expected to
    // hold the error. A start that was tried and failed leaves its error as the exit code.
    if (c.start_type != SERVICE_DISABLED) {
      EXPECT_EQ(status.dwWin32ExitCode, c.error) << c.name;
    }
    EXPECT_EQ(status.dwProcessId, 0u) << c.name;
  }
  // The time-out is not tied to a handle, and the last row set it to 500 ms; without this line
  // later tests would inherit that.
  SetServiceStartTimeout(30000);
}

// A program looked up through PATH: a folder of its name, or a folder of
// the list that cannot be searched, is no program; a file that may not be
// run is.
TEST(ServiceProgramLookup, TellsAMissingProgramFromOneThatMayNotRun) {
  TempDir dir;
  // Parents come before their children, since mkdir makes one level at a time. Here a/prog and
  // a/run are folders that bear the name of a program.
  for (const char* folder : {"a", "a/prog", "a/run", "b", "c"})
    ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0);
  testing_gw::WriteFile(dir.File("b/tool"), "#!/bin/sh\n");
  testing_gw::WriteFile(dir.File("c/run"), "#!/bin/sh\n");
  ASSERT_EQ(chmod(dir.File("c/run").c_str(), 0755), 0);
  // The first entry is not an absolute path. The text is repeated unchanged in the "not found in"
  // message.
  const std::string path = "relative:" + dir.File("a") + ":" + dir.File("b") + ":" + dir.File("c");
  // For "run" the search passes over the folder a/run and goes on to c/run, which is executable.
  // For "tool" the only match is b/tool, which may not be run, so the error is access denied and
  // not file not found. "c/run" contains a slash and is therefore taken relative to the given
  // folder, not looked up in the list.
  struct Case {
    const char* program;
    std::string found;
    uint32_t error;
    std::string problem;
  } cases[] = {
      {"prog", "", ERROR_FILE_NOT_FOUND, "prog: not found in " + path},
      {"tool", "", ERROR_ACCESS_DENIED, dir.File("b/tool") + ": not an executable file"},
      {"run", dir.File("c/run"), ERROR_SUCCESS, ""},
      {"c/run", dir.File("c/run"), ERROR_SUCCESS, ""},
      {"c/none", "", ERROR_FILE_NOT_FOUND, dir.File("c/none") + ": no such file"},
  };
  for (const Case& c : cases) {
    uint32_t error = ERROR_SUCCESS;
    std::string problem;
    EXPECT_EQ(FindProgram(c.program, path, dir.path(), &error, &problem), c.found)
        << c.program;
    EXPECT_EQ(error, c.error) << c.program;
    EXPECT_EQ(problem, c.problem) << c.program;
  }
}

TEST_F(ServiceManagerTest, DeleteWaitsForARunningServiceToEnd) {
  SC_HANDLE stopped = Create("Stopped", "/bin/true");
  ASSERT_NE(stopped, nullptr);
  // A stopped service is gone at once, even though the handle used to delete it is still open.
  EXPECT_TRUE(DeleteService(stopped)) << GetLastError();
  EXPECT_EQ(OpenService(manager_, "Stopped", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

  SC_HANDLE s = CreateTestService("Running");
  ASSERT_NE(s, nullptr);
  pid_t pid = StartRunning(s);
  EXPECT_TRUE(DeleteService(s)) << GetLastError();
  // Deleting a running service only marks it. Until it ends, a second delete and a new service of
  // that name, in any case, get the same error, while the service itself runs on.
  EXPECT_FALSE(DeleteService(s));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(CreateTestService("RUNNING"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(Status(s).dwCurrentState, SERVICE_RUNNING);

  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // The record goes first and the folder after it, both before the process
  // ends: its end is the moment to look, not the record's disappearance.
  ASSERT_TRUE(WaitProcessGone(pid));
  EXPECT_EQ(OpenService(manager_, "Running", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("scm/running")));
  // With record and folder gone the name is free again.
  EXPECT_NE(CreateTestService("Running"), nullptr) << GetLastError();
}

TEST_F(ServiceManagerTest, KilledServiceReadsStoppedAndCanStartAgain) {
  SC_HANDLE s = CreateTestService("Crashy");
  ASSERT_NE(s, nullptr);
  pid_t pid = StartRunning(s);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // The killed process could not report anything, so STOPPED has to come from the manager noticing
  // that it is dead.
  ASSERT_TRUE(WaitForState(s, SERVICE_STOPPED));
  SERVICE_STATUS_PROCESS status = Status(s);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
  EXPECT_EQ(status.dwProcessId, 0u);
  SERVICE_STATUS control_status;
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &control_status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  pid_t second = StartRunning(s);
  // Another pid shows that a new process was started, not that the old record was read again.
  EXPECT_NE(second, pid);
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &control_status)) << GetLastError();
  EXPECT_TRUE(WaitForState(s, SERVICE_STOPPED));
}

// Control 5 is the shutdown and control 1 the stop. A service that accepts shutdown gets the first
// on SIGTERM, and one that does not gets the second.
TEST_F(ServiceManagerTest, SigtermIsShutdownWhenAcceptedElseStop) {
  struct Case {
    const char* name;
    const char* extra;
    const char* expected_line;
  } cases[] = {{"WithShutdown", " shutdown", "control 5\n"}, {"WithoutShutdown", "", "control 1\n"}};
  for (const Case& c : cases) {
    // Both rows use the same log, and the comparison below covers the whole file, so the lines of
    // the first service must not be left in it.
    std::remove(log().c_str());
    SC_HANDLE s = CreateTestService(c.name, c.extra);
    ASSERT_NE(s, nullptr) << c.name;
    pid_t pid = StartRunning(s);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(WaitForState(s, SERVICE_STOPPED)) << c.name;
    // SIGTERM leads to an orderly stop with exit code 0, unlike SIGKILL, which reads as
    // ERROR_PROCESS_ABORTED.
    EXPECT_EQ(Status(s).dwWin32ExitCode, 0u) << c.name;
    EXPECT_EQ(ReadFile(log()), std::string(c.expected_line) + "stopped\n") << c.name;
    EXPECT_TRUE(WaitProcessGone(pid)) << c.name;
  }
}

TEST_F(ServiceManagerTest, ProgramNotStartedByTheManagerGets1063) {
  CommandResult console = RunCommand("'" + kServiceProgram + "' '" + log() + "'");
  EXPECT_EQ(console.exit_code, 1);
  EXPECT_EQ(console.output, "not started by the service manager\n");

  // A forged token does not pass, and the real one stays for its process.
  SC_HANDLE s = CreateTestService("Forged");
  ASSERT_NE(s, nullptr);
  // Puts a token where a start would leave one. The forged token below has the same length and
  // differs only in its last character, so a check of the length or of the beginning would not
  // tell them apart.
  testing_gw::WriteFile(dir_.File("scm/forged/token"), "0123456789abcdef");
  CommandResult forged = RunCommand("GW_SCM_SERVICE_NAME=Forged GW_SCM_START_TOKEN=0123456789abcdeX '" +
                                    kServiceProgram + "' '" + log() + "'");
  EXPECT_EQ(forged.exit_code, 1);
  EXPECT_EQ(forged.output, "not started by the service manager\n");
  EXPECT_EQ(ReadFile(dir_.File("scm/forged/token")), "0123456789abcdef");
  EXPECT_EQ(Status(s).dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServiceManagerTest, UnwritableRootDeniesWriteAccess) {
  // A plain file stands where a folder is needed, so the root cannot be created even by a user
  // with root rights, whom mode bits would not stop.
  testing_gw::WriteFile(dir_.File("plain-file"), "x");
  ScopedEnv root("GW_SCM_ROOT", dir_.File("plain-file/services"));
  EXPECT_EQ(OpenSCManager("", SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // Connecting without write rights still works, and a database that does not exist reads as one
  // without services.
  SC_HANDLE read_only = OpenSCManager("", SC_MANAGER_CONNECT);
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(OpenService(read_only, "Any", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(CreateService(read_only, "Any", "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/true", "", "", "", ""),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseServiceHandle(read_only);
}

TEST_F(ServiceManagerTest, ScmtoolStartsQueriesStopsAndDeletes) {
  ASSERT_NE(CreateTestService("ToolSvc"), nullptr);
  // The tool is a separate process and finds the database through the inherited GW_SCM_ROOT.
  CommandResult start = RunCommand("'" + kScmTool + "' start ToolSvc");
  EXPECT_EQ(start.exit_code, 0) << start.output;
  EXPECT_NE(start.output.find("STATE: 4 RUNNING"), std::string::npos) << start.output;
  EXPECT_NE(start.output.find("CONTROLS_ACCEPTED: 0x1 STOP"), std::string::npos) << start.output;
  // The name is given in lower case on purpose; the tool must find the service in any case.
  CommandResult stop = RunCommand("'" + kScmTool + "' stop toolsvc");
  EXPECT_EQ(stop.exit_code, 0) << stop.output;
  EXPECT_NE(stop.output.find("STATE: 1 STOPPED"), std::string::npos) << stop.output;
  EXPECT_NE(stop.output.find("CONTROLS_ACCEPTED: 0x0 NONE"), std::string::npos) << stop.output;
  EXPECT_EQ(RunCommand("'" + kScmTool + "' delete ToolSvc").exit_code, 0);

  CommandResult missing = RunCommand("'" + kScmTool + "' query ToolSvc");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find(
                "The specified service does not exist as an installed service. (1060)"),
            std::string::npos)
      << missing.output;
}

// The service sees the manager's settings, absolute, and nothing else of
// whoever started it; it runs in "/". A relative root means the same folder
// to the layer, to the tools and to the service.
TEST_F(ServiceManagerTest, ServiceGetsADefinedEnvironmentAndWorkingFolder) {
  ScopedCwd cwd(dir_.path());
  char here[PATH_MAX];
  // The expected paths are built from what getcwd reports, because it resolves symbolic links and
  // may differ from the path of the temporary folder.
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The "./" and the last slash must disappear: the service is expected to see the current folder
  // followed by "/scm".
  ScopedEnv scm_root("GW_SCM_ROOT", "./scm/");
  ScopedEnv registry_root("GW_REGISTRY_ROOT", "reg");
  ScopedEnv pipe_root("GW_PIPE_ROOT", "");
  ScopedEnv group("GW_PIPE_ADMIN_GROUP", "ops");
  ScopedEnv shm_root("GW_SHM_ROOT", "shm");
  // This PATH and the three variables below belong to whoever starts the service. None of these
  // values may reach it: it gets a fixed PATH and LANG, a HOME from the account, and no
  // GW_STARTERS_OWN at all.
  ScopedEnv path("PATH", "/nowhere:/usr/bin:/bin");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  ScopedEnv home("HOME", "/nowhere");
  ScopedEnv extra("GW_STARTERS_OWN", "1");
  SC_HANDLE relative = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(relative, nullptr) << GetLastError();
  // The service is created through the manager opened with the relative root. As in the test of
  // the deep root, manager_ is put back before anything can return early.
  std::swap(manager_, relative);
  SC_HANDLE s = CreateTestService("EnvSvc", " environment");
  std::swap(manager_, relative);
  CloseServiceHandle(relative);
  ASSERT_NE(s, nullptr) << GetLastError();
  pid_t pid = StartRunning(s);
  ASSERT_GT(pid, 0);

  passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  // Listed in sorted order, because the lines from the log are sorted before the comparison. The
  // whole lists are compared, so one variable too many fails as surely as a missing one.
  std::vector<std::string> expected = {
      "cwd /",
      "env GW_PIPE_ADMIN_GROUP=ops",
      "env GW_PIPE_ROOT=/run/dorvik-gw/pipes",
      "env GW_REGISTRY_ROOT=" + std::string(here) + "/reg",
      "env GW_SCM_ROOT=" + std::string(here) + "/scm",
      "env GW_SCM_SERVICE_NAME=EnvSvc",
      "env GW_SHM_ROOT=" + std::string(here) + "/shm",
      "env HOME=" + std::string(account->pw_dir),
      "env LANG=C.UTF-8",
      "env LOGNAME=" + std::string(account->pw_name),
      "env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
      "env USER=" + std::string(account->pw_name),
  };
  std::vector<std::string> seen;
  // The start token is left out, since its value cannot be written down in the expected list.
  for (const std::string& line : Lines(ReadFile(log())))
    if (line.rfind("env GW_SCM_START_TOKEN=", 0) != 0) seen.push_back(line);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);

  // The tool, from elsewhere and with the root given relatively, finds it.
  CommandResult query =
      RunCommand("cd '" + dir_.File("scm") + "' && GW_SCM_ROOT=. '" + kScmTool + "' query EnvSvc");
  // Seen from inside the scm folder, "." is the same database, so the tool must find the running
  // service there.
  EXPECT_EQ(query.exit_code, 0) << query.output;
  EXPECT_NE(query.output.find("STATE: 4 RUNNING"), std::string::npos) << query.output;
  SERVICE_STATUS status;
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(WaitProcessGone(pid));
}

// A command that root would run must be one nobody else can have put there.
TEST_F(ServiceManagerTest, StartRefusesWhatOthersCouldHaveChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  const std::string root = dir_.File("scm");
  const std::string folder = root + "/swapped";
  const std::string config = folder + "/config";
  const std::string marker = dir_.File("ran");
  const std::string program = dir_.File("touch-copy");
  // A private copy of touch whose mode can be changed freely. When run it creates the marker, so a
  // missing marker proves that the program was not executed.
  std::filesystem::copy_file("/usr/bin/touch", program);
  // Each row loosens one thing, and open_up returns 0 on success, as chmod and chown do. The modes
  // single out one writer each: 0775 adds write permission for the group only, 0757 for others
  // only.
  struct Case {
    const char* what;
    std::function<int()> open_up;
    std::string problem;
  } cases[] = {
      {"root writable by others", [&] { return chmod(root.c_str(), 0777); },
       root + ": writable by group or others"},
      {"root writable by its group", [&] { return chmod(root.c_str(), 0775); },
       root + ": writable by group or others"},
      {"folder owned by another user", [&] { return chown(folder.c_str(), 65534, 65534); },
       folder + ": owned by uid 65534, not by root or uid 0"},
      {"record writable by others", [&] { return chmod(config.c_str(), 0666); },
       config + ": writable by group or others"},
      {"record owned by another user", [&] { return chown(config.c_str(), 65534, 65534); },
       config + ": owned by uid 65534, not by root or uid 0"},
      {"record a symbolic link",
       [&] {
         std::filesystem::rename(config, dir_.File("elsewhere"));
         std::filesystem::create_symlink(dir_.File("elsewhere"), config);
         return 0;
       },
       config + ": a symbolic link"},
      {"program writable by others", [&] { return chmod(program.c_str(), 0757); },
       program + ": writable by group or others"},
  };
  for (const Case& c : cases) {
    SC_HANDLE s = Create("Swapped", "\"" + program + "\" \"" + marker + "\"");
    ASSERT_NE(s, nullptr) << c.what;
    // The change is made after the service was created, so it is the start that has to notice it.
    ASSERT_EQ(c.open_up(), 0) << c.what;
    EXPECT_FALSE(StartService(s)) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.what;
    EXPECT_EQ(ServiceErrorDetail(), c.problem) << c.what;
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.what;
    // Back to safe modes, and the service goes for the next case.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // Removing the folder takes the record with it, whoever owns it by now, and frees the name for
    // the next row. The handle stays in services_ and is closed in TearDown.
    std::filesystem::remove_all(folder);
    std::filesystem::remove(dir_.File("elsewhere"));
  }
}

// Only root and the service's own user may control it; a stranger is told
// so, whether the socket's mode or the service itself turns it away.
TEST_F(ServiceManagerTest, ControlFromAnotherUserIsAccessDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The other user needs to enter the temporary folder to reach the tool and the database in it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // A copy the other user can reach wherever the build folder lies.
  const std::string tool = dir_.File("scmtool");
  std::filesystem::copy_file(kScmTool, tool);
  SC_HANDLE s = CreateTestService("Guarded");
  ASSERT_NE(s, nullptr);
  pid_t pid = StartRunning(s);
  const std::string socket = dir_.File("scm/guarded/control");
  // With mode 0600 the system already refuses the connection. With 0666 the connection is possible
  // and the service has to turn the sender away. The tool must report both in the same way.
  for (mode_t socket_mode : {0600, 0666}) {
    ASSERT_EQ(chmod(socket.c_str(), socket_mode), 0);
    CommandResult stop = RunAsNobody({tool, "stop", "Guarded"});
    EXPECT_EQ(stop.exit_code, 1) << stop.output;
    EXPECT_NE(stop.output.find("scmtool: ControlService failed: Access is denied. (5)\n"
                               "scmtool: " + socket + ": "),
              std::string::npos)
        << stop.output;
  }
  // Neither attempt may have had an effect, so the owner still finds the service running and can
  // stop it.
  EXPECT_EQ(Status(s).dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(ReadFile(log()), "");
  SERVICE_STATUS status;
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(WaitProcessGone(pid));
}

// While a service is stopping it takes no control but INTERROGATE.
TEST_F(ServiceManagerTest, StoppingServiceCannotAcceptControls) {
  // The option keeps the service in STOP_PENDING after the stop arrives, which gives the checks
  // below a state to look at.
  SC_HANDLE s = CreateTestService("Slow", " hold-stop");
  ASSERT_NE(s, nullptr);
  pid_t pid = StartRunning(s);
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &status)) << GetLastError();
  EXPECT_TRUE(WaitProcessGone(pid));
  // There is one "control 1" although STOP was sent twice: the second was refused without reaching
  // the service.
  EXPECT_EQ(ReadFile(log()), "control 1\ncontrol 4\nstopped\n");
}

TEST_F(ServiceManagerTest, DamagedRecordCanBeDeletedWithAWarning) {
  // The record is 97 bytes long, so its first half has 48 and breaks off inside the fourth line,
  // after "error_c".
  const std::string whole = "name=Broken\nservice_type=16\nstart_type=3\nerror_control=1\n"
                            "command_line=/bin/true\ndelete_pending=0\n";
  for (const std::string& damaged : {std::string(), whole.substr(0, whole.size() / 2),
                                     std::string("\x01\x02 not a record")}) {
    // Each pass creates the same name again, which works only if the delete of the pass before
    // removed everything.
    ASSERT_NE(Create("Broken", "/bin/true"), nullptr);
    const std::string config = dir_.File("scm/broken/config");
    testing_gw::WriteFile(config, damaged);
    EXPECT_EQ(OpenService(manager_, "Broken", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(ServiceErrorDetail(), config + ": damaged record");

    // Opening the service fails, yet the tool can still delete it; otherwise a damaged record
    // would block its name for good.
    CommandResult deleted = RunCommand("'" + kScmTool + "' delete Broken");
    EXPECT_EQ(deleted.exit_code, 0) << deleted.output;
    EXPECT_EQ(deleted.output, "scmtool: warning: " + config + ": damaged record; deleting it\n"
                              "Broken deleted\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("scm/broken")));
  }
}

TEST_F(ServiceManagerTest, ScmtoolListsServicesAndShowsItsUsage) {
  // The services are created in neither name nor byte order. The list below puts beta between
  // Alpha and Gamma, so it is sorted without regard to case; by byte value both capitals would
  // come first.
  ASSERT_NE(Create("beta", "/bin/true"), nullptr);
  SC_HANDLE alpha = CreateTestService("Alpha");
  ASSERT_NE(alpha, nullptr);
  SC_HANDLE gamma = CreateService(manager_, "Gamma", "Two\nlines", SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, "/bin/true", "", "", "", "");
  ASSERT_NE(gamma, nullptr);
  services_.push_back(gamma);
  pid_t pid = StartRunning(alpha);
  CommandResult list = RunCommand("'" + kScmTool + "' list");
  EXPECT_EQ(list.exit_code, 0);
  // The line break in Gamma's display name is printed as a backslash and an n, so each service
  // stays on one line with tabs between its fields.
  EXPECT_EQ(list.output, "Alpha\tRUNNING\tAlpha display\n"
                         "beta\tSTOPPED\tbeta display\n"
                         "Gamma\tSTOPPED\tTwo\\nlines\n");
  for (const char* help : {"--help", "-h"}) {
    CommandResult usage = RunCommand("'" + kScmTool + "' " + help);
    EXPECT_EQ(usage.exit_code, 0) << help;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the text.
    EXPECT_EQ(usage.output.rfind("usage: scmtool COMMAND [NAME]\n", 0), 0u) << usage.output;
    EXPECT_NE(usage.output.find("Exit codes:"), std::string::npos) << usage.output;
  }
  // Exit code 2 stands for a wrong command line, while a correct command that fails gives 1.
  for (const char* wrong : {"", "list extra", "query", "frobnicate Alpha"})
    EXPECT_EQ(RunCommand("'" + kScmTool + "' " + wrong).exit_code, 2) << wrong;
  CommandResult helper = RunCommand("'" + kServiceProgram + "' --help");
  EXPECT_EQ(helper.exit_code, 0);
  EXPECT_EQ(helper.output.rfind("usage: scm_test_service LOG_FILE", 0), 0u) << helper.output;
  SERVICE_STATUS status;
  EXPECT_TRUE(ControlService(alpha, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(WaitProcessGone(pid));
}

// At boot every automatic service is started, in name order, each
// reported; one that fails stops neither the others nor the report.
TEST_F(ServiceManagerTest, ScmtoolStartAutoStartsEveryAutomaticServiceAndReportsEach) {
  // The same command line that CreateTestService builds, written out here because that helper
  // offers no start type.
  const std::string command = "\"" + kServiceProgram + "\" \"" + log() + "\"";
  SC_HANDLE manual = Create("Manual", command);
  SC_HANDLE beta = Create("beta", command, SERVICE_AUTO_START);
  SC_HANDLE alpha = Create("Alpha", command, SERVICE_AUTO_START);
  ASSERT_NE(Create("Crashes", "false", SERVICE_AUTO_START), nullptr);
  ASSERT_NE(Create("Off", command, SERVICE_DISABLED), nullptr);
  ASSERT_TRUE(manual && beta && alpha);

  CommandResult first = RunCommand("'" + kScmTool + "' start-auto");
  // Two services start and one fails; the single failure is enough for exit code 1.
  EXPECT_EQ(first.exit_code, 1) << first.output;
  const std::vector<std::string> lines = Lines(first.output);
  // Guards the indexing below. A fourth line must be there, but its text is not compared.
  ASSERT_GE(lines.size(), 4u) << first.output;
  // The order is that of the names without regard to case, not that of creation, where beta came
  // first.
  EXPECT_EQ(lines[0], "Alpha: started");
  EXPECT_EQ(lines[1], "beta: started");
  EXPECT_EQ(lines[2], "scmtool: Crashes: StartService failed: The process terminated unexpectedly. (1067)");
  EXPECT_EQ(Status(alpha).dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Status(beta).dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Status(manual).dwCurrentState, SERVICE_STOPPED);

  // Once the crashing one is gone, a second call has nothing to start.
  CommandResult removed = RunCommand("'" + kScmTool + "' delete Crashes");
  ASSERT_EQ(removed.exit_code, 0) << removed.output;
  CommandResult again = RunCommand("'" + kScmTool + "' start-auto");
  // A service that already runs counts as success, so start-auto can be repeated.
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(again.output, "Alpha: already running\nbeta: already running\n");
  EXPECT_EQ(RunCommand("'" + kScmTool + "' start-auto extra").exit_code, 2);
  for (SC_HANDLE s : {alpha, beta}) {
    // The pid has to be read before the stop, because a stopped service reports 0.
    const pid_t pid = static_cast<pid_t>(Status(s).dwProcessId);
    SERVICE_STATUS status;
    EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(WaitProcessGone(pid));
  }
}

// A start that ends before the service reports running is a failure, with
// the exit codes and, for a process that died, how it ended.
TEST_F(ServiceManagerTest, ScmtoolStartFailsWhenTheServiceStopsBeforeRunning) {
  // Both services get as far as connecting to the manager, so StartService succeeds and the
  // failure comes later. The first reports its own code, 42, which shows up as 1066 with the
  // service exit code beside it; the second dies from signal 6 and reads as 1067.
  struct Case {
    const char* name;
    const char* option;
    std::string says;
  } cases[] = {
      {"Refuses", " fail-start=42",
       "scmtool: Refuses stopped before it reported running: exit code 1066 (The service has "
       "returned a service-specific error code.), service exit code 42"},
      {"Aborts", " abort-start",
       "scmtool: Aborts stopped before it reported running: exit code 1067 (The process "
       "terminated unexpectedly.), service exit code 0, process killed by signal 6 (SIGABRT)\n"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(CreateTestService(c.name, c.option), nullptr) << c.name;
    CommandResult start = RunCommand("'" + kScmTool + "' start " + c.name);
    // Exit code 3 sets this apart from a StartService that fails, which gives 1.
    EXPECT_EQ(start.exit_code, 3) << start.output;
    EXPECT_NE(start.output.find("STATE: 1 STOPPED"), std::string::npos) << start.output;
    EXPECT_NE(start.output.find(c.says), std::string::npos) << start.output;
  }
  // This program ends without ever connecting, so StartService itself fails, and the tool explains
  // how the process ended.
  ASSERT_NE(Create("Quits", "false"), nullptr);
  CommandResult quits = RunCommand("'" + kScmTool + "' start Quits");
  EXPECT_EQ(quits.exit_code, 1) << quits.output;
  EXPECT_NE(quits.output.find("scmtool: StartService failed: The process terminated "
                              "unexpectedly. (1067)\nscmtool: process "),
            std::string::npos)
      << quits.output;
  EXPECT_NE(quits.output.find(" exited with status 1 before its dispatcher connected"),
            std::string::npos)
      << quits.output;
}

}  // namespace
