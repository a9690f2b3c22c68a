// websyncsvc: the web-site synchronisation gateway, run as a service.
// "-i [options file]" installs it, "-u" removes it; the options file is the
// first argument naming an existing file, else websyncsvc.xml beside the
// program.
#include "kivlib/LogRedirect.h"
#include "kivlib/Svc/kivSvcConsts.h"
#include "kivlib/Svc/kivSvcMain.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "lib/Halt.h"
#include "platform/process_args.h"
#include "platform/version_info.h"
#include "websyncsvc/SyncMain.h"

GW_VERSION_RESOURCE(0x0409, 0x04E4, {"FileVersion", "2.0.0.0"},
                    {"ProductName", "Online Dorvik System"},
                    {"FileDescription", "Dorvik web-site synchronisation gateway"});

int main(int argc, char** argv) {
  plat::SetProcessArgs(argc, argv);
  TLog& log = ProcessLog();
  ApplyLogRedirect(log.Switches);
  log.Start(plat::ProgramPath());
  try {
    InitializeAppConsts(TGwProgram::WebSync);
  } catch (const std::exception& e) {
    const int code = StartupFailureExitCode(e);
    log.Finish();
    return code;
  }
  InitializeSyncMain();
  InstallSectionFormattedCopies();
  OnSvcRun = ServiceStart;
  OnSvcStop = ServiceStop;
  OnSvcShutdown = ServiceShutdown;
  ReadFileVersion();
  LogFmt("Version %s", {FileVersionInfo.FileVersion});
  const int exit_code = RunService();
  FinalizeAppConsts();
  log.Finish();
  return exit_code;
}
