// The installer and control panel: one window that unpacks the gateways'
// files, installs, starts, stops and removes their services and shows
// their state.
#include <QApplication>

#include "gatesetup/Main.h"
#include "kivlib/kivLogs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process_args.h"

int main(int argc, char** argv) {
  plat::SetProcessArgs(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(kInstallerCaption);
  TLog& log = ProcessLog();
  log.Start(plat::ProgramPath());
  int exit_code = 0;
  {
    TMainSettings settings;
    settings.ProgramPath = plat::ProgramPath();
    settings.InstallRoot = plat::SettingValue(kInstallRootSetting);
    settings.TempFolder = plat::TemporaryFolder();
    TfmMain fmMain(settings);
    fmMain.show();
    exit_code = QApplication::exec();
  }
  log.Finish();
  return exit_code;
}
