// The installer's window itself, on Qt's offscreen platform: the list, the
// eight buttons, and a click on each action against a temporary install
// root and service database, with the states the list shows after each.
//
// With GW_SCREENSHOT=FILE.png (and a display, as under xvfb-run) the walk
// also saves a picture of the window after the quick install.
#include "gatesetup/Main.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gatesetup/tests/InstallFixture.h"
#include "kivlib/tests/support/LogCapture.h"
#include "testing/FixedClocks.h"

// Fontconfig, which Qt loads for its fonts, keeps a cache it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using testing_gw::InstallFixture;

// Null when the variable is unset, and App() takes that as the sign to run without a display.
const char* Screenshot() { return std::getenv("GW_SCREENSHOT"); }

// One QApplication serves every test in the process. It is made on the first call and never
// deleted. argc and argv are static because QApplication keeps referring to them for as long as it
// lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "gw_gatesetup_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Qt reads the platform name while QApplication is constructed, so setting it later would have
    // no effect. A screenshot run leaves the platform alone and uses the real display.
    if (!Screenshot()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Answers the next message box with `button` once it is up.
void Answer(QMessageBox::StandardButton button) {
  // A modal box holds up the code that opened it, so its click must be queued beforehand: call
  // Answer before the action. The zero timer fires once an event loop runs, which the box's own
  // loop does.
  QTimer::singleShot(0, [button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr) << "no message box";
    box->button(button)->click();
  });
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Widgets need a living QApplication, so App() runs before a test can open a window.
  MainWindowTest() {
    App();
    fs::create_directories(fix_.dir().File("tmp"));
  }

  // All paths lie in the fixture's temporary folder. The window is shown because the mouse clicks
  // need laid-out rows and buttons.
  std::unique_ptr<TfmMain> Open() {
    auto window = std::make_unique<TfmMain>(TMainSettings{
        fix_.dir().File("gatesetup"), fix_.Root(), fix_.dir().File("tmp"), &plat::SystemClock()});
    window->show();
    return window;
  }

  std::vector<std::string> Lines(TfmMain& fm) {
    std::vector<std::string> lines;
    for (int i = 0; i < fm.lbGws->count(); ++i)
      lines.push_back(fm.lbGws->item(i)->text().toStdString());
    return lines;
  }

  // The first line that begins with `start`, or an empty string when there is none. rfind from
  // position 0 matches only at the very start, so the leading blanks count: "gw_dorvik_live" does
  // not find "    gw_dorvik_live - (Stopped)".
  std::string Line(TfmMain& fm, const std::string& start) {
    for (const std::string& line : Lines(fm))
      if (line.rfind(start, 0) == 0) return line;
    return "";
  }

  void ClickLine(TfmMain& fm, const std::string& start) {
    for (int i = 0; i < fm.lbGws->count(); ++i) {
      QListWidgetItem* item = fm.lbGws->item(i);
      if (item->text().toStdString().rfind(start, 0) != 0) continue;
      // visualItemRect gives viewport coordinates, so a row scrolled out of sight would put the
      // click outside the visible area.
      fm.lbGws->scrollToItem(item);
      QTest::mouseClick(fm.lbGws->viewport(), Qt::LeftButton, {},
                        fm.lbGws->visualItemRect(item).center());
      return;
    }
    ADD_FAILURE() << "no line " << start;
  }

  QToolButton* Button(TfmMain& fm, TAction action) {
    for (QToolButton* b : fm.findChildren<QToolButton*>())
      if (b->defaultAction() == fm.Action(action)) return b;
    return nullptr;
  }

  // Refreshes the enabled states first, since a disabled button would swallow the click without a
  // trace. A failed assertion leaves only this helper; the calling test goes on.
  void Click(TfmMain& fm, TAction action) {
    QToolButton* button = Button(fm, action);
    ASSERT_NE(button, nullptr);
    fm.UpdateActions();
    ASSERT_TRUE(button->isEnabled()) << ActionCaption(action);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  InstallFixture fix_;
  testing_gw::LogCapture log_;
  testing_gw::FixedClocks clocks_;
};

TEST_F(MainWindowTest, WithoutArchiveSaysSoAndShowsAnEmptyList) {
  Answer(QMessageBox::Ok);
  auto fm = Open();
  EXPECT_EQ(fm->windowTitle().toStdString(), "Halvo Gateway Installer");
  EXPECT_EQ(fm->lbGws->count(), 0);
  fm->UpdateActions();
  // With an empty list nothing can be selected, so only the two actions on the whole install stay
  // enabled.
  for (TAction a : kActions)
    EXPECT_EQ(fm->Action(a)->isEnabled(),
              a == TAction::acInstallAll || a == TAction::acUninstallAll)
        << ActionCaption(a);
}

// One continuous walk: each step starts from the state the step before left, so the steps cannot
// be reordered or run alone.
TEST_F(MainWindowTest, EveryActionOnATemporaryInstall) {
  // The archive has to be in place before Open, which otherwise brings up the message box of the
  // test above.
  testing_gw::WriteRarArchive(fix_.dir().File("gatesetup.rar"), fix_.Entries({"kesto/bookfeedsvc"}));
  auto fm = Open();
  std::vector<std::string> captions;
  for (QToolButton* b : fm->findChildren<QToolButton*>()) captions.push_back(b->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "Quick Install All", "Quick Uninstall All", "Copy Gateway Files",
                          "Remove Gateway Files", "Register Service", "Unregister Service",
                          "Start Service", "Stop Service"}));
  EXPECT_EQ(Lines(*fm).size(), 11u);

  // The keys move the selection the buttons act on, as a click does.
  ClickLine(*fm, " === Guardian");
  // Two steps down from the Guardian heading reach the Dorvik heading. CurSvc is null there
  // because a heading selects a gateway and no service.
  QTest::keyClick(fm->lbGws, Qt::Key_Down);
  QTest::keyClick(fm->lbGws, Qt::Key_Down);
  ASSERT_NE(fm->Presenter().CurGw, nullptr);
  EXPECT_EQ(fm->Presenter().CurGw->Folder, "dorvik");
  EXPECT_EQ(fm->Presenter().CurSvc, nullptr);

  ClickLine(*fm, " === Dorvik");
  Click(*fm, TAction::acCopyGwFiles);
  EXPECT_EQ(Line(*fm, " === Dorvik"), " === Dorvik gateway ===  - Ok");
  EXPECT_FALSE(fm->Action(TAction::acCopyGwFiles)->isEnabled());

  ClickLine(*fm, "    gw_dorvik_live");
  Click(*fm, TAction::acGwInstallService);
  EXPECT_EQ(Line(*fm, "    gw_dorvik_live"), "    gw_dorvik_live - (Stopped)");
  Click(*fm, TAction::acGwStartService);
  EXPECT_EQ(Line(*fm, "    gw_dorvik_live"), "    gw_dorvik_live - (Running)");
  // A running service cannot be unregistered, which is why the walk stops it first.
  EXPECT_FALSE(fm->Action(TAction::acGwUninstallService)->isEnabled());
  Click(*fm, TAction::acGwStopService);
  EXPECT_EQ(Line(*fm, "    gw_dorvik_live"), "    gw_dorvik_live - (Stopped)");
  Click(*fm, TAction::acGwUninstallService);
  EXPECT_EQ(Line(*fm, "    gw_dorvik_live"), "    gw_dorvik_live - (SERVICE NOT INSTALLED)");

  ClickLine(*fm, " === Dorvik");
  // Removing files asks for confirmation, as do both quick actions below, so each has its answer
  // queued first.
  Answer(QMessageBox::Yes);
  Click(*fm, TAction::acRemoveGwFiles);
  EXPECT_EQ(Line(*fm, " === Dorvik"), " === Dorvik gateway ===    GATEWAY FILES NOT INSTALLED");

  Answer(QMessageBox::Yes);
  Click(*fm, TAction::acInstallAll);
  EXPECT_EQ(Lines(*fm), InstallFixture::kInstalledButKesto);
  if (Screenshot()) {
    ClickLine(*fm, "    gw_dorvik_test");
    fm->UpdateActions();
    // Lets the event loop paint the new selection before the screen is grabbed.
    QTest::qWait(300);
    QApplication::primaryScreen()->grabWindow(fm->winId()).save(Screenshot());
  }

  Answer(QMessageBox::Yes);
  Click(*fm, TAction::acUninstallAll);
  for (const std::string& line : Lines(*fm))
    EXPECT_EQ(line.find("(Stopped)"), std::string::npos) << line;
  EXPECT_TRUE(fs::is_empty(fix_.Root()));

  // The path is copied while the window lives, because the presenter is gone after reset(). The
  // work folder must vanish with the window.
  const std::string work = fm->Presenter().WorkDir();
  EXPECT_TRUE(fs::is_directory(work));
  fm.reset();
  EXPECT_FALSE(fs::exists(work));
}

}  // namespace
