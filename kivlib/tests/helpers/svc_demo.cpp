// A small service program for the tests: its run hook works until it is
// told to stop. The first absolute path among its arguments names its log file
// and is registered with the service. With SVC_DEMO_RUN_FAILS=1 in its
// environment the run hook fails at once.
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "kivlib/LogRedirect.h"
#include "kivlib/Svc/kivSvcConsts.h"
#include "kivlib/Svc/kivSvcMain.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "platform/process_args.h"
#include "platform/version_info.h"
#include "vcl/Exception.h"

GW_VERSION_RESOURCE(0x0409, 0x04E4, {"FileVersion", "1.2.3.4"}, {"ProductName", "Demo"});

namespace {

std::mutex g_mutex;
std::condition_variable g_wake;
bool g_stop = false;

void Run() {
  const char* fails = std::getenv("SVC_DEMO_RUN_FAILS");
  if (fails && std::string(fails) == "1") throw vcl::EAbort("demo run failed");
  Log("Demo work started");
  std::unique_lock<std::mutex> lock(g_mutex);
  g_wake.wait(lock, [] { return g_stop; });
  Log("Demo work ended");
}

void Stop() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stop = true;
  g_wake.notify_all();
}

std::string LogPathArgument() {
  for (int i = 1; i <= plat::ParamCount(); ++i) {
    const std::string arg = plat::ParamStr(i);
    if (!arg.empty() && arg[0] == '/' && arg != "/?") return arg;
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  plat::SetProcessArgs(argc, argv);
  TLog& log = ProcessLog();
  ApplyLogRedirect(log.Switches);
  log.Start(plat::ProgramPath());
  ReadFileVersion();
  LogFmt("Version %s", {FileVersionInfo.FileVersion});
  SvcName = "GwDemoSvc";
  SvcDisplayName = "Gateway demo service";
  SvcParams = LogPathArgument();
  if (!SvcParams.empty()) SetLogFileName(SvcParams);
  OnSvcRun = Run;
  OnSvcStop = Stop;
  OnSvcShutdown = Stop;
  RunService();
  log.Finish();
  return 0;
}
