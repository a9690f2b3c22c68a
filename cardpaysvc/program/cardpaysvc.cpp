// cardpaysvc: the card payment gateway, run as a service (started
// automatically with the machine once installed). "-i [options file]"
// installs it, "-u" removes it; the options file is the first argument
// naming an existing file, else cardpaysvc.xml beside the program.
#include "cardpaysvc/ErrorCodeTexts.h"
#include "cardpaysvc/SyncMain.h"
#include "kivlib/LogRedirect.h"
#include "kivlib/Svc/kivSvcConsts.h"
#include "kivlib/Svc/kivSvcMain.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/Halt.h"
#include "platform/process_args.h"
#include "platform/version_info.h"

GW_VERSION_RESOURCE(0x0409, 0x04E4, {"FileVersion", "1.0.0.0"},
                    {"ProductName", "Online Dorvik System"},
                    {"FileDescription", "Dorvik card payment gateway"});

int main(int argc, char** argv) {
  plat::SetProcessArgs(argc, argv);
  TLog& log = ProcessLog();
  ApplyLogRedirect(log.Switches);
  log.Start(plat::ProgramPath());
  ReadFileVersion();
  LogFmt("Version %s", {FileVersionInfo.FileVersion});
  try {
    InitializeAppConsts(TGwProgram::CardPay);
    InitializeErrorCodeTexts();
  } catch (const std::exception& e) {
    LogException(e);
    const int code = StartupFailureExitCode(e);
    log.Finish();
    return code;
  }
  InitializeSyncMain();
  OnSvcRun = ServiceStart;
  OnSvcStop = ServiceStop;
  OnSvcShutdown = ServiceShutdown;
  const int exit_code = RunService();
  FinalizeErrorCodeTexts();
  FinalizeAppConsts();
  log.Finish();
  return exit_code;
}
