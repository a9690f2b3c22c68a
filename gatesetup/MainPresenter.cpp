/*
 * Drives the installer's window through TMainView. At start-up it unpacks the archive into a work
 * folder, points the gateway list at that folder and writes a line for each gateway and each
 * service. A click turns a line back into the CurGw and CurSvc pair, from which the single actions
 * take their target. Execute catches errors, Run checks the rule, and Perform does the work and
 * redraws the list; the quick actions move the same pair through the table and send every step
 * through Run. FormCreate has to come first, since it opens the service manager and fills the
 * table.
 */
#include "gatesetup/MainPresenter.h"

#include "gatesetup/InstallConfig.h"
#include "kivlib/kivLogs.h"
#include "platform/archive.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "vcl/DateTime.h"
#include "vcl/FilePaths.h"
#include "vcl/Format.h"

namespace {

// Only the user may look into the unpacked files.
constexpr uint32_t kWorkFolderMode = 0700;

}  // namespace

const char* ActionCaption(TAction action) {
  switch (action) {
    case TAction::acInstallAll: return "Quick Install All";
    case TAction::acUninstallAll: return "Quick Uninstall All";
    case TAction::acCopyGwFiles: return "Copy Gateway Files";
    case TAction::acRemoveGwFiles: return "Remove Gateway Files";
    case TAction::acGwInstallService: return "Register Service";
    case TAction::acGwUninstallService: return "Unregister Service";
    case TAction::acGwStartService: return "Start Service";
    case TAction::acGwStopService: return "Stop Service";
  }
  return "";
}

TMainPresenter::TMainPresenter(TMainView& view, TMainSettings settings)
    : fView(view), fSettings(std::move(settings)) {}

TMainPresenter::~TMainPresenter() {
  // fWorkDir is set at the very end of UnpackData, so an empty value means that no work folder was
  // adopted.
  if (fWorkDir.empty()) return;
  if (!plat::RemoveFolderTree(fSettings.TempFolder, fWorkDir))
    LogLastErrorFmt("Failed to remove \"%s\"", {fWorkDir});
}

// The table is filled after unpacking, so either early return leaves it without gateways: no lines
// appear and the quick actions loop over nothing.
void TMainPresenter::FormCreate() {
  Quiet = false;
  try {
    fSCMan = std::make_unique<TSCMan>(fSettings.Clock);
    fSCMan->Verbose = false;
    CurGw = nullptr;
    CurSvc = nullptr;
    UnpackData();
  } catch (const vcl::EAbort&) {
    // UnpackData has shown its own message before aborting, so nothing is added here.
    return;
  } catch (const std::exception& e) {
    fView.ShowError(e.what());
    return;
  }
  fGwList.SetRootDir(fSettings.InstallRoot);
  fGwList.SetSourceDir(fWorkDir);
  FillGatewayTable(fGwList, fSCMan.get());
  RefreshList();
}

void TMainPresenter::UnpackData() {
  const std::string archive = vcl::ChangeFileExt(fSettings.ProgramPath, ".rar");
  if (plat::KindOf(archive) != plat::PathKind::kFile) {
    fView.ShowMessage("No data file");
    SilentAbort();
  }
  // In this format nn stands for minutes, because mm is the month: a start at 07:08:09 ends the
  // name in 07_08_09_tmp.
  const std::string work = vcl::IncludeTrailingPathDelimiter(fSettings.TempFolder) +
                           vcl::ExtractFileName(fSettings.ProgramPath) + "__" +
                           vcl::FormatDateTime("yyyy-mm-dd_hh_nn_ss", vcl::Now()) + "_tmp";
  MakeWorkFolder(work);
  LogFmt("Unpacking \"%s\" into \"%s\"", {archive, work});
  std::string problem;
  if (!plat::ExtractArchive(archive, work, &problem)) {
    Log("Unpacking failed: " + problem, 0, 1);
    // Nothing of a refused or damaged archive is used, not even what came
    // before the fault (a file cut short looks whole): the folder is made
    // anew, empty, so every gateway's source shows as broken while the
    // services can still be controlled.
    const std::string shown = "Cannot unpack the installation files: " + problem;
    // If the partial files cannot be cleared, start-up ends here with fWorkDir still empty, so no
    // list is built on them.
    if (!plat::RemoveFolderTree(fSettings.TempFolder, work)) {
      LogLastErrorFmt("Failed to remove \"%s\"", {work});
      throw vcl::Exception(shown);
    }
    MakeWorkFolder(work);
    fView.ShowError(shown);
  }
  fWorkDir = work;
}

// Made here, never taken over: anything standing there already is refused.
void TMainPresenter::MakeWorkFolder(const std::string& work) {
  if (plat::MakeFolder(work, kWorkFolderMode)) return;
  // Read at once, before another system call can replace the stored code.
  const uint32_t error = plat::GetLastError();
  throw vcl::Exception(vcl::Format("Cannot create the work folder %s: %s (%d)",
                                   {work, plat::SystemErrorMessage(error), error}));
}

// --- The list ----------------------------------------------------------------

std::string TMainPresenter::ServiceState(TGwSvc& svc, bool installed) {
  // A registered service counts as belonging to another folder when the gateway's files are absent
  // from the install root; its path is shown, not compared. With neither registration nor files
  // the state stays blank.
  const bool registered = svc.IsRegistered();
  if (registered && installed) return svc.IsRunning() ? "(Running)" : "(Stopped)";
  if (registered) return "  WARNING INSTALLED IN ANOTHER FOLDER " + svc.BinaryPath();
  if (installed) return "(SERVICE NOT INSTALLED)";
  return "";
}

void TMainPresenter::RefreshList() {
  size_t index = 0;
  for (size_t g = 0; g < fGwList.Count(); ++g) {
    TGw* gw = fGwList.Gateways(g);
    const bool installed = gw->IsInstalled();
    std::string line = " === " + gw->Caption + " === ";
    line += installed ? " - Ok" : "   GATEWAY FILES NOT INSTALLED";
    if (!gw->SourceComplete()) line += "   [INSTALL FILES BROKEN !!!!]";
    // A heading carries no service, so clicking it clears CurSvc and turns the service actions
    // off.
    PutLine(index++, line, {gw, nullptr});
    for (size_t s = 0; s < gw->ServiceCount(); ++s) {
      TGwSvc* svc = gw->Services(s);
      PutLine(index++, "    " + svc->ServiceName + " - " + ServiceState(*svc, installed),
              {gw, svc});
    }
  }
}

// Keeps fLines in step with the window, so that a clicked index finds the right pair. The index
// may be at most one past the end, which holds because RefreshList counts up from 0.
void TMainPresenter::PutLine(size_t index, const std::string& text, TLine line) {
  if (fLines.size() < index + 1)
    fLines.push_back(line);
  else
    fLines[index] = line;
  fView.PutLine(index, text);
}

void TMainPresenter::Click(size_t index) {
  if (index >= fLines.size()) return;
  const TLine& line = fLines[index];
  // The pair is taken before RefreshList, which overwrites the entry that line refers to.
  CurSvc = line.svc;
  CurGw = line.gw;
  RefreshList();
  fView.Repaint();
}

// --- The actions -------------------------------------------------------------

bool TMainPresenter::Confirm(const std::string& text) { return Quiet || fView.AskYesNo(text); }

// The pointer tests come first because nothing may be selected. Starting and stopping do not ask
// for installed files, so a service registered from another folder can still be controlled.
bool TMainPresenter::Enabled(TAction action) {
  switch (action) {
    case TAction::acInstallAll:
    case TAction::acUninstallAll:
      return true;
    case TAction::acCopyGwFiles:
      return CurGw && !CurGw->IsInstalled() && CurGw->SourceComplete();
    case TAction::acRemoveGwFiles:
      return CurGw && CurGw->IsInstalled();
    case TAction::acGwInstallService:
      return CurSvc && !CurSvc->IsRegistered() && CurGw && CurGw->IsInstalled();
    case TAction::acGwUninstallService:
      return CurSvc && CurSvc->IsRegistered() && !CurSvc->IsRunning() && CurGw &&
             CurGw->IsInstalled();
    case TAction::acGwStartService:
      return CurSvc && CurSvc->IsRegistered() && !CurSvc->IsRunning();
    case TAction::acGwStopService:
      return CurSvc && CurSvc->IsRunning();
  }
  return false;
}

void TMainPresenter::Execute(TAction action) {
  try {
    Run(action);
  } catch (const vcl::EAbort&) {
  } catch (const std::exception& e) {
    fView.ShowError(e.what());
  }
}

// A step whose rule is off is skipped without a message; the quick actions rely on this to pass
// over work already done.
void TMainPresenter::Run(TAction action) {
  if (Enabled(action)) Perform(action);
}

// Uses CurGw and CurSvc unchecked, so call it only after Enabled has agreed.
void TMainPresenter::Perform(TAction action) {
  switch (action) {
    case TAction::acInstallAll:
      // The quick actions return directly because each step they perform has already refreshed the
      // list.
      return InstallAll();
    case TAction::acUninstallAll:
      return UninstallAll();
    case TAction::acCopyGwFiles:
      CurGw->CopyFiles();
      break;
    case TAction::acRemoveGwFiles:
      if (!Confirm(vcl::Format("Press Yes button to Permanently remove [%s] files?",
                               {CurGw->Caption})))
        return;
      CurGw->RemoveFiles();
      break;
    case TAction::acGwInstallService:
      CurSvc->Register();
      break;
    case TAction::acGwUninstallService:
      CurSvc->Unregister();
      break;
    case TAction::acGwStartService:
      CurSvc->Start();
      break;
    case TAction::acGwStopService:
      CurSvc->Stop();
      break;
  }
  RefreshList();
}

namespace {

// Quiet for the steps of a quick action, cleared however it ends.
class TQuietSteps {
 public:
  explicit TQuietSteps(bool& quiet) : fQuiet(quiet) { fQuiet = true; }
  ~TQuietSteps() { fQuiet = false; }
  // A copy would clear the flag when it died, while the remaining steps still need it.
  TQuietSteps(const TQuietSteps&) = delete;
  TQuietSteps& operator=(const TQuietSteps&) = delete;

 private:
  bool& fQuiet;
};

}  // namespace

void TMainPresenter::InstallAll() {
  if (!Confirm("Do you really want to INSTALL all the gateways?")) return;
  // Set only after the question above, which Quiet would otherwise answer with yes.
  TQuietSteps quiet(Quiet);
  for (size_t g = 0; g < fGwList.Count(); ++g) {
    // The loop moves the real selection, so afterwards the last gateway and service visited stay
    // selected.
    CurGw = fGwList.Gateways(g);
    Run(TAction::acCopyGwFiles);
    for (size_t s = 0; s < CurGw->ServiceCount(); ++s) {
      CurSvc = CurGw->Services(s);
      Run(TAction::acGwInstallService);
    }
  }
}

void TMainPresenter::UninstallAll() {
  if (!Confirm("Do you really want to UNINSTALL all the gateways?")) return;
  TQuietSteps quiet(Quiet);
  for (size_t g = 0; g < fGwList.Count(); ++g) {
    CurGw = fGwList.Gateways(g);
    for (size_t s = 0; s < CurGw->ServiceCount(); ++s) {
      CurSvc = CurGw->Services(s);
      // The order follows the rules in Enabled: a running service cannot be unregistered, and
      // unregistering needs the gateway's files, so they go last.
      Run(TAction::acGwStopService);
      Run(TAction::acGwUninstallService);
    }
    Run(TAction::acRemoveGwFiles);
  }
}
