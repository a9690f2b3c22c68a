// A program that runs the gateways' configuration start-up and ends: its
// log lines are echoed to standard output (without time stamp), then the
// service identity it found. GW_DEMO_PROGRAM_PATH in its environment stands
// it in another folder; GW_DEMO_CARDPAY=1 makes it read cardpaysvc's table.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kivlib/LogRedirect.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/Halt.h"
#include "platform/process_args.h"

namespace {

void EchoLine(const std::string& line, const std::string&) {
  const size_t stamp = 22;  // "yyyy-mm-dd hh:nn:ss - "
  std::printf("%s\n", line.size() >= stamp ? line.c_str() + stamp : line.c_str());
  std::fflush(stdout);
}

bool EnvIs(const char* name, const char* value) {
  const char* set = std::getenv(name);
  return set && std::string(set) == value;
}

}  // namespace

int main(int argc, char** argv) {
  plat::SetProcessArgs(argc, argv);
  if (const char* path = std::getenv("GW_DEMO_PROGRAM_PATH")) plat::SetProgramPath(path);
  TLog& log = ProcessLog();
  ApplyLogRedirect(log.Switches);
  log.AddLogProc(EchoLine);
  log.Start(plat::ProgramPath());
  const TGwProgram program = EnvIs("GW_DEMO_CARDPAY", "1") ? TGwProgram::CardPay : TGwProgram::WebSync;
  try {
    InitializeAppConsts(program);
  } catch (const std::exception& e) {
    const int code = StartupFailureExitCode(e);
    log.Finish();
    return code;
  }
  std::printf("SvcName=%s\nSvcStartType=%u\nSvcParams=%s\nLogFileName=%s\nDumpFolder=%s\n",
              SvcName.c_str(), SvcStartType, SvcParams.c_str(), log.LogFileName().c_str(),
              DebugDumper->BaseFolder.c_str());
  FinalizeAppConsts();
  log.Finish();
  return 0;
}
