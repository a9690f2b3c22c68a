// bookfeedsvc: the partner booking gateway, run as a service. "-i" installs
// it, "-u" removes it; its options are in the registry, its job mapping in
// ra_cfg.xml beside the program.
#include <exception>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/AppIdentity.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/KestoMain.h"
#include "kivlib/Svc/kivSvcConsts.h"
#include "kivlib/Svc/kivSvcMain.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "platform/process_args.h"
#include "platform/version_info.h"

GW_VERSION_RESOURCE(0x0409, 0x04E4, {"FileVersion", "2.0.0.0"},
                    {"ProductName", "Online Dorvik System"},
                    {"FileDescription", "Kesto to Dorvik booking gateway"});

namespace {

// The exit code when the registry options cannot be set up.
constexpr int kSetUpFailed = 1;

}  // namespace

int main(int argc, char** argv) {
  plat::SetProcessArgs(argc, argv);
  TLog& log = ProcessLog();
  log.Start(plat::ProgramPath());
  InitializeEmailSender();
  try {
    InitializeAppConsts();
  } catch (const std::exception& e) {
    LogException(e);
    FinalizeEmailSender();
    FinalizeAppConsts();
    log.Finish();
    return kSetUpFailed;
  }
  InitializeKestoMain();
  OnSvcRun = KestoServiceRun;
  OnSvcStop = StopEngine;
  LogMainBlockVersion();
  const int exit_code = RunService();
  FinalizeEmailSender();
  FinalizeAppConsts();
  log.Finish();
  return exit_code;
}
