/*
 * Carries out the gateway table on disk and in the service manager. TGwList owns its gateways and
 * TGw its services, with raw pointers back up through which a service finds its install folder and
 * the shared manager. Queries, start and stop go through WithService, which opens and closes that
 * one manager around each call, while registration runs the gateway's own program through
 * ExecAndWait. CopyFiles must therefore come before Register, which needs the copied program.
 */
#include "gatesetup/InstallUtils.h"

#include <exception>

#include "kivlib/kivLogs.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "vcl/FilePaths.h"
#include "vcl/Format.h"

namespace {

constexpr uint32_t kStepMs = 100;
constexpr uint32_t kInstallFolderMode = 0755;
constexpr char kConfigScript[] = "config.cmd";

// Base "/opt/gw" and folder "cc" give "/opt/gw/cc/", so callers append file names directly and cut
// off the last character where they need the bare folder.
std::string FolderPath(const std::string& base, const std::string& folder) {
  return vcl::IncludeTrailingPathDelimiter(vcl::IncludeTrailingPathDelimiter(base) + folder);
}

}  // namespace

int ExecAndWait(const std::vector<std::string>& argv, const std::string& folder) {
  plat::ProcessOptions options;
  options.working_folder = folder;
  options.input = plat::StreamMode::kNull;
  std::unique_ptr<plat::Process> process = plat::Process::Start(argv, options);
  if (!process) return -1;
  while (!process->Wait(kStepMs)) {
  }
  return process->exit_status().exit_code;
}

// --- TGwSvc ------------------------------------------------------------------

TGwSvc::TGwSvc(TGw* gateway, std::string service_name, std::string param)
    : Gateway(gateway), Param(std::move(param)), ServiceName(std::move(service_name)) {}

TSCMan* TGwSvc::SCMan() const { return Gateway->SCMan; }

namespace {

// Opens the service, runs `work`, closes it whatever happened; any error
// gives `fallback`.
template <typename T, typename Work>
T WithService(TGwSvc& svc, T fallback, Work work) {
  TSCMan* scm = svc.SCMan();
  // No manager and a failed Open look alike to the caller: the service shows as not registered and
  // not running.
  if (!scm) return fallback;
  T result = fallback;
  try {
    scm->Open(svc.ServiceName);
    result = work(*scm);
  } catch (const std::exception&) {
    result = fallback;
  }
  scm->Close();
  return result;
}

}  // namespace

bool TGwSvc::IsRegistered() {
  // The work does nothing, as Open not throwing is the whole test.
  return WithService(*this, false, [](TSCMan&) { return true; });
}

std::string TGwSvc::BinaryPath() {
  return WithService(*this, std::string(),
                     [](TSCMan& scm) { return scm.GetConfig().lpBinaryPathName; });
}

bool TGwSvc::IsRunning() {
  return WithService(*this, false,
                     [](TSCMan& scm) { return scm.GetState() == plat::SERVICE_RUNNING; });
}

void TGwSvc::Start() {
  WithService(*this, false, [](TSCMan& scm) { return scm.Start(); });
}

void TGwSvc::Stop() {
  WithService(*this, false, [](TSCMan& scm) { return scm.Stop(); });
}

void TGwSvc::Register() { RunProgram("-i"); }

void TGwSvc::Unregister() { RunProgram("-u"); }

void TGwSvc::RunProgram(const char* option) {
  std::vector<std::string> argv = {Gateway->ExePath(), option};
  // With root "/opt/gw", gw_cc_live runs "/opt/gw/cc/cardpaysvc -i cardpaysvc_live.xml"; the bare
  // file name is enough because the program runs in the install folder. An empty Param adds no
  // argument.
  if (!Param.empty()) argv.push_back(Param);
  ExecAndWait(argv, Gateway->InstallDir());
}

// --- TGw ---------------------------------------------------------------------

TGw::TGw(TGwList* owner, std::string caption, std::string folder)
    : Folder(std::move(folder)), Owner(owner), Caption(std::move(caption)) {}

void TGw::AddFile(const std::string& name) { FileList.push_back(name); }

TGwSvc* TGw::AddService(const std::string& name, const std::string& param) {
  fServices.push_back(std::make_unique<TGwSvc>(this, name, param));
  // The program must be added before a service with a parameter, or the parameter file would come
  // first in FileList and be run as the program.
  if (!param.empty()) AddFile(param);
  return fServices.back().get();
}

std::string TGw::InstallDir() const { return FolderPath(Owner->RootDir, Folder); }

std::string TGw::SourceDir() const { return FolderPath(Owner->SourceDir, Folder); }

std::string TGw::ExePath() const {
  return FileList.empty() ? std::string() : InstallDir() + FileList.front();
}

bool TGw::FilesPresent(const std::string& folder) const {
  // A link standing for the folder is never taken for an installed gateway.
  if (plat::KindOf(folder.substr(0, folder.size() - 1)) != plat::PathKind::kFolder) return false;
  // Parameter files and config.cmd count too, so one failed copy makes the gateway read as not
  // installed.
  for (const std::string& name : FileList)
    if (!vcl::FileExists(folder + name)) return false;
  return true;
}

void TGw::CopyFiles() {
  const std::string target = InstallDir();
  if (plat::KindOf(target.substr(0, target.size() - 1)) != plat::PathKind::kNone)
    throw vcl::Exception(
        vcl::Format("Directory %s\r\n already exists. Please remove it manually", {target}));
  if (!plat::MakeFolders(target.substr(0, target.size() - 1), kInstallFolderMode))
    LogLastErrorFmt("Failed to create \"%s\"", {target});
  const std::string source = SourceDir();
  for (const std::string& name : FileList) {
    LogFmt("Copy \"%s\" => \"%s\"", {source + name, target + name});
    plat::CopyFile(source + name, target + name);
  }
  // Comes last because the script is itself one of the files just copied.
  RunConfig("init");
}

void TGw::RemoveFiles() {
  const std::string folder = InstallDir();
  if (plat::KindOf(folder.substr(0, folder.size() - 1)) != plat::PathKind::kFolder)
    throw vcl::Exception(vcl::Format("Directory %s\r\n DOES NOT exists.", {folder}));
  // Must precede the removal, which deletes the script too. Its exit code is dropped, so a failing
  // script does not stop the removal.
  RunConfig("done");
  if (!plat::RemoveFolderTree(Owner->RootDir, folder))
    LogLastErrorFmt("Failed to remove \"%s\"", {folder});
}

void TGw::RunConfig(const std::string& param) {
  const std::string script = InstallDir() + kConfigScript;
  if (plat::KindOf(script) != plat::PathKind::kFile) return;
  LogFmt("Executing %s with param %s", {script, param});
  ExecAndWait({"/bin/sh", script, param}, InstallDir());
}

// --- TGwList -----------------------------------------------------------------

TGw* TGwList::AddGateway(const std::string& caption, const std::string& folder) {
  fGateways.push_back(std::make_unique<TGw>(this, caption, folder));
  // Copied at this moment, so the list's SCMan must be set before gateways are added, as
  // FillGatewayTable does; a later change does not reach them.
  fGateways.back()->SCMan = SCMan;
  return fGateways.back().get();
}
