// What the installer's window does, in plain classes that tests drive
// without a window system: start-up (unpacking the archive, building the
// model), the list's lines, the selection, the eight actions with their
// enabling rules, confirmations and Quiet, and the clean-up at exit. The
// window (Main.h) shows it through TMainView.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gatesetup/InstallUtils.h"
#include "platform/clock.h"
#include "platform/environment.h"

// The install root: GW_INSTALL_ROOT, default /opt/AppsGW/gws.
inline constexpr plat::SharedSetting kInstallRootSetting{"GW_INSTALL_ROOT", "/opt/AppsGW/gws",
                                                         true};

inline constexpr char kInstallerCaption[] = "Halvo Gateway Installer";

enum class TAction {
  acInstallAll,
  acUninstallAll,
  acCopyGwFiles,
  acRemoveGwFiles,
  acGwInstallService,
  acGwUninstallService,
  acGwStartService,
  acGwStopService,
};

// Top to bottom, in pairs, as the window's panel shows them.
inline constexpr TAction kActions[] = {
    TAction::acInstallAll,       TAction::acUninstallAll,       TAction::acCopyGwFiles,
    TAction::acRemoveGwFiles,    TAction::acGwInstallService,   TAction::acGwUninstallService,
    TAction::acGwStartService,   TAction::acGwStopService};

const char* ActionCaption(TAction action);

// What the presenter needs of the window.
class TMainView {
 public:
  virtual ~TMainView() = default;
  virtual size_t LineCount() const = 0;
  // Shows `text` at line `index`; the presenter appends (index ==
  // LineCount()) or replaces, never removes.
  virtual void PutLine(size_t index, const std::string& text) = 0;
  // The "Confirm" box: question icon, Yes and No, No the default.
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // The application's standard error box.
  virtual void ShowError(const std::string& text) = 0;
  virtual void Repaint() = 0;
};

struct TMainSettings {
  std::string ProgramPath;  // the archive is this path with ".rar"
  std::string InstallRoot;  // absolute
  std::string TempFolder;   // absolute; the work folder is made in it
  plat::Clock* Clock = nullptr;  // the service waits' clock; nullptr: the message clock
};

class TMainPresenter {
 public:
  TMainPresenter(TMainView& view, TMainSettings settings);
  // FormDestroy: removes the work folder.
  ~TMainPresenter();
  TMainPresenter(const TMainPresenter&) = delete;
  TMainPresenter& operator=(const TMainPresenter&) = delete;

  // FormCreate: opens the service manager, unpacks the archive, builds the
  // model and fills the list. A missing archive shows "No data file" and
  // leaves the list empty; an archive that cannot be unpacked shows why, and
  // the list shows every gateway's source broken.
  void FormCreate();

  // The rule that enables `action`, asked anew each time.
  bool Enabled(TAction action);
  // A click on the action's button: runs it when its rule allows; an error
  // goes to the error box, a silent abort nowhere.
  void Execute(TAction action);
  // A click on line `index` (lbGwsClick).
  void Click(size_t index);
  bool Confirm(const std::string& text);
  void RefreshList();

  TSCMan* SCMan() const { return fSCMan.get(); }
  TGwList& GwList() { return fGwList; }
  TGw* CurGw = nullptr;
  TGwSvc* CurSvc = nullptr;
  const std::string& WorkDir() const { return fWorkDir; }
  bool Quiet = false;

 private:
  struct TLine {
    TGw* gw = nullptr;
    TGwSvc* svc = nullptr;
  };

  void UnpackData();
  void MakeWorkFolder(const std::string& work);
  void Run(TAction action);
  void Perform(TAction action);
  void InstallAll();
  void UninstallAll();
  void PutLine(size_t index, const std::string& text, TLine line);
  std::string ServiceState(TGwSvc& svc, bool installed);

  TMainView& fView;
  const TMainSettings fSettings;
  std::unique_ptr<TSCMan> fSCMan;
  TGwList fGwList;
  std::string fWorkDir;
  std::vector<TLine> fLines;
};
