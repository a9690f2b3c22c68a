#include "platform/service_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/service_database.h"
#include "testing/TempDir.h"

namespace {

using namespace plat;
using testing_gw::ReadFile;
using testing_gw::ScopedEnv;
using testing_gw::TempDir;

const std::string kServiceProgram = GW_BIN_DIR "/scm_test_service";
const std::string kScmTool = GW_BIN_DIR "/scmtool";

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit =
                                                       std::chrono::seconds(15)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct CommandResult {
  int exit_code = -1;
  std::string output;
};

// Runs a shell command line with stderr joined to stdout.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr) << GetLastError();
  }

  void TearDown() override {
    // A failed test must not leave a service process behind.
    for (SC_HANDLE s : services_) {
      SERVICE_STATUS_PROCESS status;
      if (QueryServiceStatusEx(s, &status) && status.dwProcessId != 0)
        kill(static_cast<pid_t>(status.dwProcessId), SIGKILL);
      CloseServiceHandle(s);
    }
    if (manager_) CloseServiceHandle(manager_);
  }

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
    return Create(name, "\"" + kServiceProgram + "\" \"" + log() + "\"" + extra);
  }

  std::string log() const { return dir_.File("controls.log"); }

  static SERVICE_STATUS_PROCESS Status(SC_HANDLE s) {
    SERVICE_STATUS_PROCESS status;
    EXPECT_TRUE(QueryServiceStatusEx(s, &status)) << GetLastError();
    return status;
  }

  static bool WaitForState(SC_HANDLE s, uint32_t state) {
    return WaitUntil([&] { return Status(s).dwCurrentState == state; });
  }

  // Starts `s` and waits until it runs; returns its pid.
  static pid_t StartRunning(SC_HANDLE s) {
    EXPECT_TRUE(StartService(s)) << GetLastError();
    EXPECT_TRUE(WaitForState(s, SERVICE_RUNNING));
    return static_cast<pid_t>(Status(s).dwProcessId);
  }

  static bool WaitProcessGone(pid_t pid) {
    return WaitUntil([&] { return !scm::ProcessAlive(pid, 0); });
  }

  TempDir dir_;
  ScopedEnv root_env_{"GW_SCM_ROOT", dir_.File("scm")};
  SC_HANDLE manager_ = nullptr;
  std::vector<SC_HANDLE> services_;
};

std::vector<std::string> FilesUnder(const std::string& path) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path))
    if (e.is_regular_file()) files.push_back(e.path().string());
  return files;
}

TEST_F(ServiceManagerTest, CreateRecordsConfigAndRefusesTakenOrBadNames) {
  const std::string dependencies("Tcpip\0Afd\0", 10);
  SC_HANDLE s = CreateService(manager_, "WebSync", "Web sync\ngateway", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                              SERVICE_ERROR_NORMAL, "\"/opt/gw/websyncsvc\" /etc/gw/ws.ini",
                              "group", dependencies, "", "secret-pw");
  ASSERT_NE(s, nullptr) << GetLastError();
  services_.push_back(s);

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

  for (const std::string& file : FilesUnder(dir_.File("scm")))
    EXPECT_EQ(ReadFile(file).find("secret-pw"), std::string::npos) << file;

  EXPECT_EQ(Create("WEBSYNC", "/bin/true"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  EXPECT_EQ(CreateService(manager_, "Other", "web SYNC\ngateway", SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                          "/bin/true", "", "", "", ""),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  EXPECT_EQ(CreateService(manager_, "Other", "websync", SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                          "/bin/true", "", "", "", ""),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  EXPECT_EQ(Create("Other", ""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(OpenService(manager_, "NoSuchService", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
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
  EXPECT_EQ(Status(s).dwControlsAccepted, SERVICE_ACCEPT_STOP);

  SERVICE_STATUS status;
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &status)) << GetLastError();
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  status = SERVICE_STATUS();
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_SHUTDOWN, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(StartService(s));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
              status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(WaitForState(s, SERVICE_STOPPED));
  EXPECT_EQ(Status(s).dwWin32ExitCode, 0u);
  EXPECT_TRUE(WaitProcessGone(pid));
  EXPECT_EQ(ReadFile(log()), "control 4\ncontrol 1\nstopped\n");  // the refused pause never arrived

  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
}

// A socket path is limited to about 100 bytes; a deep database root must
// still reach its services.
TEST_F(ServiceManagerTest, DeepDatabaseRootStillReachesTheService) {
  std::string deep = dir_.File(std::string(60, 'd') + "/" + std::string(60, 'e'));
  ScopedEnv root("GW_SCM_ROOT", deep);
  SC_HANDLE deep_manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(deep_manager, nullptr) << GetLastError();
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
  struct Case {
    const char* name;
    std::string command_line;
    uint32_t start_type;
    uint32_t error;
  } cases[] = {
      {"Missing", "\"" + dir_.File("no-such-program") + "\" x", SERVICE_DEMAND_START,
       ERROR_FILE_NOT_FOUND},
      {"MissingOnPath", "no-such-program-on-path", SERVICE_DEMAND_START, ERROR_FILE_NOT_FOUND},
      {"NotExecutable", dir_.File("not-executable"), SERVICE_DEMAND_START, ERROR_ACCESS_DENIED},
      {"Disabled", kServiceProgram + " " + log(), SERVICE_DISABLED, ERROR_SERVICE_DISABLED},
      {"ExitsAtOnce", "/bin/true", SERVICE_DEMAND_START, ERROR_PROCESS_ABORTED},
      {"NeverConnects", "/bin/sleep 20", SERVICE_DEMAND_START, ERROR_SERVICE_REQUEST_TIMEOUT},
  };
  for (const Case& c : cases) {
    SC_HANDLE s = Create(c.name, c.command_line, c.start_type);
    ASSERT_NE(s, nullptr) << c.name;
    // Only the case that waits for the time-out gets a short one: under load
    // a quick exit may take longer than that to be seen.
    SetServiceStartTimeout(c.error == ERROR_SERVICE_REQUEST_TIMEOUT ? 500 : 30000);
    EXPECT_FALSE(StartService(s)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    SERVICE_STATUS_PROCESS status = Status(s);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED) << c.name;
    EXPECT_EQ(status.dwProcessId, 0u) << c.name;
  }
  SetServiceStartTimeout(30000);
}

TEST_F(ServiceManagerTest, DeleteWaitsForARunningServiceToEnd) {
  SC_HANDLE stopped = Create("Stopped", "/bin/true");
  ASSERT_NE(stopped, nullptr);
  EXPECT_TRUE(DeleteService(stopped)) << GetLastError();
  EXPECT_EQ(OpenService(manager_, "Stopped", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

  SC_HANDLE s = CreateTestService("Running");
  ASSERT_NE(s, nullptr);
  pid_t pid = StartRunning(s);
  EXPECT_TRUE(DeleteService(s)) << GetLastError();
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
  EXPECT_NE(CreateTestService("Running"), nullptr) << GetLastError();
}

TEST_F(ServiceManagerTest, KilledServiceReadsStoppedAndCanStartAgain) {
  SC_HANDLE s = CreateTestService("Crashy");
  ASSERT_NE(s, nullptr);
  pid_t pid = StartRunning(s);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(WaitForState(s, SERVICE_STOPPED));
  SERVICE_STATUS_PROCESS status = Status(s);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
  EXPECT_EQ(status.dwProcessId, 0u);
  SERVICE_STATUS control_status;
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &control_status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  pid_t second = StartRunning(s);
  EXPECT_NE(second, pid);
  EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &control_status)) << GetLastError();
  EXPECT_TRUE(WaitForState(s, SERVICE_STOPPED));
}

TEST_F(ServiceManagerTest, SigtermIsShutdownWhenAcceptedElseStop) {
  struct Case {
    const char* name;
    const char* extra;
    const char* expected_line;
  } cases[] = {{"WithShutdown", " shutdown", "control 5\n"}, {"WithoutShutdown", "", "control 1\n"}};
  for (const Case& c : cases) {
    std::remove(log().c_str());
    SC_HANDLE s = CreateTestService(c.name, c.extra);
    ASSERT_NE(s, nullptr) << c.name;
    pid_t pid = StartRunning(s);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(WaitForState(s, SERVICE_STOPPED)) << c.name;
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
  testing_gw::WriteFile(dir_.File("scm/forged/token"), "0123456789abcdef");
  CommandResult forged = RunCommand("GW_SCM_SERVICE_NAME=Forged GW_SCM_START_TOKEN=0123456789abcdeX '" +
                                    kServiceProgram + "' '" + log() + "'");
  EXPECT_EQ(forged.exit_code, 1);
  EXPECT_EQ(forged.output, "not started by the service manager\n");
  EXPECT_EQ(ReadFile(dir_.File("scm/forged/token")), "0123456789abcdef");
  EXPECT_EQ(Status(s).dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServiceManagerTest, UnwritableRootDeniesWriteAccess) {
  testing_gw::WriteFile(dir_.File("plain-file"), "x");
  ScopedEnv root("GW_SCM_ROOT", dir_.File("plain-file/services"));
  EXPECT_EQ(OpenSCManager("", SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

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
  CommandResult start = RunCommand("'" + kScmTool + "' start ToolSvc");
  EXPECT_EQ(start.exit_code, 0) << start.output;
  EXPECT_NE(start.output.find("STATE: 4 RUNNING"), std::string::npos) << start.output;
  EXPECT_NE(start.output.find("CONTROLS_ACCEPTED: 0x1 STOP"), std::string::npos) << start.output;
  CommandResult stop = RunCommand("'" + kScmTool + "' stop toolsvc");
  EXPECT_EQ(stop.exit_code, 0) << stop.output;
  EXPECT_NE(stop.output.find("STATE: 1 STOPPED"), std::string::npos) << stop.output;
  EXPECT_EQ(RunCommand("'" + kScmTool + "' delete ToolSvc").exit_code, 0);

  CommandResult missing = RunCommand("'" + kScmTool + "' query ToolSvc");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find(
                "The specified service does not exist as an installed service. (1060)"),
            std::string::npos)
      << missing.output;
}

}  // namespace
