// The installer window's behaviour without a window: start-up from the
// archive, the lines, the selection, the actions' rules, confirmations and
// the quick actions, against a temporary install root and service database.
#include "gatesetup/MainPresenter.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gatesetup/tests/InstallFixture.h"
#include "kivlib/tests/support/LogCapture.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"
#include "testing/FixedClocks.h"

namespace {

namespace fs = std::filesystem;
using testing_gw::InstallFixture;
using testing_gw::RarFile;
using testing_gw::RarSymlink;
using testing_gw::WriteRarArchive;

// Stands in for the window: keeps the lines as a user would see them and records each question,
// message and error in the order it came.
class FakeView : public TMainView {
 public:
  size_t LineCount() const override { return lines.size(); }
  void PutLine(size_t index, const std::string& text) override {
    if (index >= lines.size())
      lines.push_back(text);
    else
      lines[index] = text;
  }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void Repaint() override {}

  std::vector<std::string> lines, questions, messages, errors;
  // The reply to every question; a test sets it to false to play the user pressing No.
  bool answer = true;
};

// The actions that need a selection, unlike the two quick ones.
const TAction kSingleActions[] = {TAction::acCopyGwFiles,        TAction::acRemoveGwFiles,
                                  TAction::acGwInstallService,   TAction::acGwUninstallService,
                                  TAction::acGwStartService,     TAction::acGwStopService};

class MainPresenterTest : public ::testing::Test {
 protected:
  // The presenter makes its work folder inside this one, so it has to exist before Start.
  MainPresenterTest() { fs::create_directories(TempFolder()); }

  std::string Program() const { return fix_.dir().File("gatesetup"); }
  std::string TempFolder() const { return fix_.dir().File("tmp"); }

  void WriteArchive(const std::set<std::string>& left_out = {}) {
    WriteRarArchive(Program() + ".rar", fix_.Entries(left_out));
  }

  // Builds a presenter and runs its start-up. The clock is fixed, so a second start would want the
  // same work folder name; a test that starts again must reset presenter_ first, or the folder is
  // refused as already there.
  TMainPresenter& Start() {
    presenter_ = std::make_unique<TMainPresenter>(
        view_, TMainSettings{Program(), fix_.Root(), TempFolder(), &plat::SystemClock()});
    presenter_->FormCreate();
    return *presenter_;
  }

  // The line of `text`'s start, for a click.
  size_t LineOf(const std::string& start) const {
    // Matches the beginning only, since the rest of a line changes with the state. The first match
    // wins.
    for (size_t i = 0; i < view_.lines.size(); ++i)
      if (view_.lines[i].rfind(start, 0) == 0) return i;
    ADD_FAILURE() << "no line " << start;
    // Lets the caller go on with a valid number; the failure is already recorded.
    return 0;
  }

  // Members are destroyed in reverse order, so presenter_ goes first, while the view it refers to
  // and the temporary folder holding its work folder are still there.
  InstallFixture fix_;
  testing_gw::LogCapture log_;
  testing_gw::FixedClocks clocks_;  // the work folder's time stamp
  FakeView view_;
  std::unique_ptr<TMainPresenter> presenter_;
};

TEST_F(MainPresenterTest, WithoutArchiveTheListStaysEmptyAndOnlyQuickActionsAreOn) {
  TMainPresenter& p = Start();
  EXPECT_EQ(view_.messages, std::vector<std::string>{"No data file"});
  EXPECT_TRUE(view_.lines.empty());
  EXPECT_TRUE(view_.errors.empty());
  EXPECT_TRUE(p.Enabled(TAction::acInstallAll));
  EXPECT_TRUE(p.Enabled(TAction::acUninstallAll));
  for (TAction a : kSingleActions) EXPECT_FALSE(p.Enabled(a)) << ActionCaption(a);
  // With an empty table these ask their question and then have nothing to do.
  p.Execute(TAction::acInstallAll);
  p.Execute(TAction::acUninstallAll);
  EXPECT_TRUE(view_.lines.empty());
  EXPECT_EQ(p.WorkDir(), "");
  presenter_.reset();
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

TEST_F(MainPresenterTest, UnpacksIntoAPrivateWorkFolderAndRemovesItAtExit) {
  WriteArchive();
  TMainPresenter& p = Start();
  // The program's name, two underscores, the fixed clock's time and the _tmp ending.
  const std::string work = TempFolder() + "/gatesetup__2024-03-05_07_08_09_tmp";
  EXPECT_EQ(p.WorkDir(), work);
  struct stat st;
  // lstat does not follow links, so this looks at the work folder itself. The mask drops the file
  // type and keeps the permission bits, which must let in the owner alone.
  ASSERT_EQ(lstat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(view_.lines,
            (std::vector<std::string>{
                " === Guardian ===    GATEWAY FILES NOT INSTALLED", "    gw_guard_all - ",
                " === Dorvik gateway ===    GATEWAY FILES NOT INSTALLED", "    gw_dorvik_live - ",
                "    gw_dorvik_test - ", "    gw_dorvik_clone - ",
                " === CC gateway ===    GATEWAY FILES NOT INSTALLED", "    gw_cc_live - ",
                "    gw_cc_test - ", " === Kesto gateway ===    GATEWAY FILES NOT INSTALLED",
                "    KestoToDorvikGw - "}));
  presenter_.reset();
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

// A refused or damaged archive is named in the error box; nothing of it is
// used, not even the files before the fault, and the list still shows every
// gateway, its source broken, so the services can be controlled.
TEST_F(MainPresenterTest, HostileOrDamagedArchiveIsShownAndNothingOfItIsUsed) {
  // A valid archive of all the gateways; the second case drops its last 40 bytes. The first case
  // puts a good file ahead of the link, to show that even that file is not kept.
  const std::string whole = testing_gw::RarArchive(fix_.Entries());
  const struct {
    const char* name;
    std::string bytes;
    const char* mentioned;
  } cases[] = {
      {"link out",
       testing_gw::RarArchive({RarFile("guard/websyncguard", "x"),
                               RarSymlink("guard/out", "../../../outside")}),
       "guard/out"},
      {"cut short", whole.substr(0, whole.size() - 40), "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case recorded, as the checks below count errors and lines from
    // zero.
    view_ = FakeView();
    testing_gw::WriteFile(Program() + ".rar", c.bytes);
    TMainPresenter& p = Start();
    ASSERT_EQ(view_.errors.size(), 1u);
    EXPECT_EQ(view_.errors[0].rfind("Cannot unpack the installation files: ", 0), 0u);
    EXPECT_NE(view_.errors[0].find(c.mentioned), std::string::npos) << view_.errors[0];
    // Four headings and seven services: one for Guardian, three for Dorvik, two for CC and one for
    // Kesto.
    ASSERT_EQ(view_.lines.size(), 11u);
    EXPECT_EQ(view_.lines[0],
              " === Guardian ===    GATEWAY FILES NOT INSTALLED   [INSTALL FILES BROKEN !!!!]");
    // Kesto's heading comes after 2 lines for Guardian, 4 for Dorvik and 3 for CC, so its index is
    // 9.
    EXPECT_EQ(view_.lines[9],
              " === Kesto gateway ===    GATEWAY FILES NOT INSTALLED   [INSTALL FILES BROKEN !!!!]");
    p.Click(LineOf(" === Guardian"));
    // The files are not installed, so it is the incomplete source that turns copying off.
    EXPECT_FALSE(p.Enabled(TAction::acCopyGwFiles));
    ASSERT_NE(p.WorkDir(), "");
    // The file unpacked ahead of the fault is gone as well, because the folder was made anew.
    EXPECT_TRUE(fs::is_empty(p.WorkDir()));
    EXPECT_EQ(testing_gw::ReadFile(fix_.Outside() + "/keep"), "keep");
    // Frees the work folder's name for the next case, which starts at the same fixed time.
    presenter_.reset();
    EXPECT_TRUE(fs::is_empty(TempFolder()));
  }
}

TEST_F(MainPresenterTest, AWorkFolderThatStandsThereAlreadyIsNotTakenOver) {
  WriteArchive();
  // The fixed clock makes the name known beforehand, so the test can occupy it.
  fs::create_directory(TempFolder() + "/gatesetup__2024-03-05_07_08_09_tmp");
  Start();
  ASSERT_EQ(view_.errors.size(), 1u);
  EXPECT_NE(view_.errors[0].find("Cannot create the work folder"), std::string::npos);
  // Start-up ended before the table was filled, so not even the headings appear.
  EXPECT_TRUE(view_.lines.empty());
}

// Clicks select; the rules follow the disk and the service manager.
TEST_F(MainPresenterTest, ClicksSelectAndRulesFollowTheStates) {
  WriteArchive();
  TMainPresenter& p = Start();
  p.Click(LineOf("    gw_dorvik_test"));
  EXPECT_EQ(p.CurSvc->ServiceName, "gw_dorvik_test");
  EXPECT_EQ(p.CurGw->Folder, "dorvik");
  EXPECT_TRUE(p.Enabled(TAction::acCopyGwFiles));
  EXPECT_FALSE(p.Enabled(TAction::acGwInstallService));  // files not installed yet
  p.Execute(TAction::acCopyGwFiles);
  // The action refreshed the list itself; no click was needed to see the new state.
  EXPECT_EQ(view_.lines[LineOf(" === Dorvik")], " === Dorvik gateway ===  - Ok");
  EXPECT_EQ(view_.lines[LineOf("    gw_dorvik_test")], "    gw_dorvik_test - (SERVICE NOT INSTALLED)");
  EXPECT_FALSE(p.Enabled(TAction::acCopyGwFiles));
  EXPECT_TRUE(p.Enabled(TAction::acGwInstallService));
  EXPECT_FALSE(p.Enabled(TAction::acGwStartService));

  // Clicking the heading keeps the gateway but drops the service, so registering goes off although
  // the files are installed.
  p.Click(LineOf(" === Dorvik"));
  EXPECT_EQ(p.CurSvc, nullptr);
  EXPECT_FALSE(p.Enabled(TAction::acGwInstallService));
  EXPECT_TRUE(p.Enabled(TAction::acRemoveGwFiles));

  // The user now answers No, so the question is asked and the files stay.
  view_.answer = false;
  p.Execute(TAction::acRemoveGwFiles);
  EXPECT_EQ(view_.questions,
            std::vector<std::string>{"Press Yes button to Permanently remove [Dorvik gateway] files?"});
  EXPECT_TRUE(p.CurGw->IsInstalled());
  p.Click(999);  // no such line: nothing changes
  EXPECT_EQ(p.CurGw->Folder, "dorvik");
}

// The guardian registered from another folder while its files are not
// installed here.
TEST_F(MainPresenterTest, ServiceRegisteredElsewhereIsFlagged) {
  WriteArchive();
  TMainPresenter& p = Start();
  {
    // Registers the service directly with the manager, since the presenter would register only the
    // program under the install root. The block closes both handles before the presenter queries
    // the service.
    plat::UniqueServiceHandle manager(plat::OpenSCManager("", plat::SC_MANAGER_ALL_ACCESS));
    plat::UniqueServiceHandle s(plat::CreateService(
        manager.get(), "gw_guard_all", "guard", plat::SERVICE_ALL_ACCESS,
        plat::SERVICE_WIN32_OWN_PROCESS, plat::SERVICE_DEMAND_START, plat::SERVICE_ERROR_NORMAL,
        "\"/elsewhere/websyncguard\"", "", "", "", ""));
    ASSERT_TRUE(s.valid());
  }
  // The click also refreshes the list, which was drawn before the service was registered.
  p.Click(LineOf("    gw_guard_all"));
  EXPECT_EQ(view_.lines[LineOf("    gw_guard_all")],
            "    gw_guard_all -   WARNING INSTALLED IN ANOTHER FOLDER \"/elsewhere/websyncguard\"");
  // Unregistering needs the gateway's files in the install root, which are absent; starting needs
  // only a registered service that is not running.
  EXPECT_FALSE(p.Enabled(TAction::acGwUninstallService));
  EXPECT_TRUE(p.Enabled(TAction::acGwStartService));
  EXPECT_FALSE(p.Enabled(TAction::acGwStopService));
  EXPECT_FALSE(p.Enabled(TAction::acGwInstallService));
}

// Quick install skips what is done already and what cannot be done; quick
// uninstall stops, unregisters and removes without asking again.
TEST_F(MainPresenterTest, QuickInstallAndUninstall) {
  // Without its program Kesto's source is incomplete, so the quick install has one gateway it must
  // pass over.
  WriteArchive({"kesto/bookfeedsvc"});
  TMainPresenter& p = Start();
  EXPECT_EQ(view_.lines[LineOf(" === Kesto")],
            " === Kesto gateway ===    GATEWAY FILES NOT INSTALLED   [INSTALL FILES BROKEN !!!!]");
  // The CC gateway is there already, one of its services registered.
  p.Click(LineOf("    gw_cc_live"));
  p.Execute(TAction::acCopyGwFiles);
  p.Execute(TAction::acGwInstallService);
  // Drops the lines of the copy made above, so that the later check sees only what the quick
  // install logged.
  log_.Clear();

  p.Execute(TAction::acInstallAll);
  EXPECT_EQ(view_.questions,
            std::vector<std::string>{"Do you really want to INSTALL all the gateways?"});
  EXPECT_FALSE(p.Quiet);
  // A copy line quotes both paths, so a second copy of cc would log this text with its closing
  // quote.
  EXPECT_FALSE(log_.Contains("/cc/cardpaysvc\"")) << "cc copied again";
  EXPECT_EQ(view_.lines, InstallFixture::kInstalledButKesto);
  // The loop selects each gateway before asking the rules, so the skipped Kesto still ends up as
  // the selection.
  EXPECT_EQ(p.CurGw->Folder, "kesto");

  p.Click(LineOf("    gw_dorvik_live"));
  // Leaves one service running, so the quick uninstall has to stop it before it can unregister it.
  p.Execute(TAction::acGwStartService);
  EXPECT_EQ(view_.lines[LineOf("    gw_dorvik_live")], "    gw_dorvik_live - (Running)");
  view_.questions.clear();
  p.Execute(TAction::acUninstallAll);
  // One question for the whole run: removing each gateway's files would ask too, but Quiet answers
  // for the user.
  EXPECT_EQ(view_.questions,
            std::vector<std::string>{"Do you really want to UNINSTALL all the gateways?"});
  EXPECT_TRUE(view_.errors.empty());
  for (size_t i = 0; i < view_.lines.size(); ++i)
    EXPECT_EQ(view_.lines[i].find("- Ok"), std::string::npos) << view_.lines[i];
  EXPECT_TRUE(fs::is_empty(fix_.Root()));
  // Only cc appears, once for its copy and once for its removal. Kesto lists a config.cmd too but
  // was never copied, and the other two gateways have none.
  EXPECT_EQ(fix_.ConfigCalls(), (std::vector<std::string>{"init cc 6", "done cc 6"}));
}

TEST_F(MainPresenterTest, AnErrorEndsTheQuickInstallAndIsShown) {
  WriteArchive();
  // A folder without the files does not count as installed, so the rule allows the copy and
  // CopyFiles itself raises the error.
  fs::create_directories(fix_.Root() + "/dorvik");  // in the way, without files
  TMainPresenter& p = Start();
  p.Execute(TAction::acInstallAll);
  EXPECT_EQ(view_.errors, std::vector<std::string>{"Directory " + fix_.Root() +
                                                   "/dorvik/\r\n already exists. Please remove "
                                                   "it manually"});
  // The error left InstallAll in the middle of its loop, and the guard object cleared the flag on
  // the way out.
  EXPECT_FALSE(p.Quiet);
  EXPECT_EQ(p.CurGw->Folder, "dorvik");
  // The table runs guard, dorvik, cc, kesto: the first was copied, the second failed and the third
  // was not reached.
  EXPECT_FALSE(fs::exists(fix_.Root() + "/cc"));  // the loop ended there
  EXPECT_TRUE(fs::exists(fix_.Root() + "/guard"));
}

}  // namespace
