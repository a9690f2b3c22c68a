// A gateway program for the installer's tests, on the system's service
// host: copied into a gateway folder under a gateway program's name, it
// installs ("-i"), removes ("-u") and runs itself as a service like the
// real ones. Its service name is the first line of the parameter file when
// one is given (as the XML-configured gateways take theirs from their
// options file), else the name its program name stands for. Started by a
// script standing in for it, it takes the script's path from
// GW_FAKE_GATEWAY_PATH as its own.
#include <cstdlib>
#include <string>

#include "kivlib/Svc/kivSvcConsts.h"
#include "kivlib/Svc/kivSvcMain.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "platform/process_args.h"
#include "vcl/CondVar.h"
#include "vcl/FilePaths.h"

namespace {

vcl::Mutex g_mutex;
vcl::CondVar g_wake;
bool g_stop GUARDED_BY(g_mutex) = false;

void Run() {
  vcl::MutexLock lock(g_mutex);
  g_wake.Wait(lock, []() REQUIRES(g_mutex) { return g_stop; });
}

void Stop() {
  vcl::MutexLock lock(g_mutex);
  g_stop = true;
  g_wake.NotifyAll();
}

// The parameter after "-i"/"-u", or the first argument of a service run.
std::string ParameterFile() {
  const std::string first = plat::ParamStr(1);
  const std::string file = first == "-i" || first == "-u" ? plat::ParamStr(2) : first;
  if (file.empty() || vcl::IsAbsolutePath(file)) return file;
  return vcl::ExtractFilePath(plat::ProgramPath()) + file;
}

std::string ServiceNameFor(const std::string& parameter_file) {
  std::string text;
  if (!parameter_file.empty() && FileToString(parameter_file, text) > 0)
    return text.substr(0, text.find_first_of("\r\n"));
  const std::string program = vcl::ExtractFileName(plat::ProgramPath());
  if (program == "websyncguard") return "gw_guard_all";
  if (program == "bookfeedsvc") return "KestoToDorvikGw";
  return program;
}

}  // namespace

int main(int argc, char** argv) {
  plat::SetProcessArgs(argc, argv);
  if (const char* path = std::getenv("GW_FAKE_GATEWAY_PATH")) plat::SetProgramPath(path);
  SvcParams = ParameterFile();
  SvcName = ServiceNameFor(SvcParams);
  SvcDisplayName = SvcName;
  OnSvcRun = Run;
  OnSvcStop = Stop;
  return RunService();
}
