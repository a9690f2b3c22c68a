// A small service program for the tests: its run hook works until it is
// told to stop. The first absolute path among its arguments names its log file
// and is registered with the service. With "run-fails" among its arguments
// the run hook fails at once.
#include <string>

#include "kivlib/LogRedirect.h"
#include "kivlib/Svc/kivSvcConsts.h"
#include "kivlib/Svc/kivSvcMain.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "platform/process_args.h"
#include "platform/version_info.h"
#include "vcl/CondVar.h"
#include "vcl/Exception.h"

GW_VERSION_RESOURCE(0x0409, 0x04E4, {"FileVersion", "1.2.3.4"}, {"ProductName", "Demo"});

namespace {

vcl::Mutex g_mutex;
vcl::CondVar g_wake;
bool g_stop GUARDED_BY(g_mutex) = false;

bool HasArgument(const std::string& wanted) {
  for (int i = 1; i <= plat::ParamCount(); ++i)
    if (plat::ParamStr(i) == wanted) return true;
  return false;
}

void Run() {
  if (HasArgument("run-fails")) throw vcl::EAbort("demo run failed");
  Log("Demo work started");
  vcl::MutexLock lock(g_mutex);
  g_wake.Wait(lock, []() REQUIRES(g_mutex) { return g_stop; });
  Log("Demo work ended");
}

void Stop() {
  vcl::MutexLock lock(g_mutex);
  g_stop = true;
  g_wake.NotifyAll();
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
  const int exit_code = RunService();
  log.Finish();
  return exit_code;
}
