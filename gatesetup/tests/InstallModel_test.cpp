// The installer's model against a temporary install root and service
// database, with fake gateway programs that install and run themselves as
// services the way the real ones do.
#include "gatesetup/InstallUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gatesetup/InstallConfig.h"
#include "gatesetup/tests/InstallFixture.h"
#include "kivlib/tests/support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using testing_gw::InstallFixture;
using testing_gw::LogCapture;
using testing_gw::ReadFile;

class InstallModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scm_ = std::make_unique<TSCMan>();
    scm_->Verbose = false;
    FillGatewayTable(list_, scm_.get());
    list_.SetRootDir(fix_.Root());
    list_.SetSourceDir(fix_.Source());
  }

  TGw* Gateway(const std::string& folder) {
    for (size_t i = 0; i < list_.Count(); ++i)
      if (list_.Gateways(i)->Folder == folder) return list_.Gateways(i);
    return nullptr;
  }

  InstallFixture fix_;
  LogCapture log_;
  std::unique_ptr<TSCMan> scm_;
  TGwList list_;
};

// Each gateway as "Caption|folder|files|service:param ...".
std::string Describe(const TGw& gw) {
  std::string text = gw.Caption + "|" + gw.Folder + "|";
  for (const std::string& f : gw.FileList) text += f + " ";
  text += "|";
  for (size_t i = 0; i < gw.ServiceCount(); ++i)
    text += gw.Services(i)->ServiceName + ":" + gw.Services(i)->Param + " ";
  return text;
}

TEST_F(InstallModelTest, TheGatewayTable) {
  std::vector<std::string> described;
  for (size_t i = 0; i < list_.Count(); ++i) {
    described.push_back(Describe(*list_.Gateways(i)));
    EXPECT_EQ(list_.Gateways(i)->SCMan, scm_.get());
  }
  EXPECT_EQ(described,
            (std::vector<std::string>{
                "Guardian|guard|websyncguard websyncguard.ini |gw_guard_all: ",
                "Dorvik gateway|dorvik|websyncsvc __m_live.xml __m_test.xml __m_clone.xml "
                "__bi-di_live.xml __bi-di_test.xml libsabridge80.so |gw_dorvik_live:__m_live.xml "
                "gw_dorvik_test:__m_test.xml gw_dorvik_clone:__m_clone.xml ",
                "CC gateway|cc|cardpaysvc cardpaysvc_live.xml cardpaysvc_test.xml "
                "libkoruclient.so libsabridge80.so config.cmd |gw_cc_live:cardpaysvc_live.xml "
                "gw_cc_test:cardpaysvc_test.xml ",
                "Kesto gateway|kesto|bookfeedsvc bookfeedsvc.i config.cmd |KestoToDorvikGw: "}));
  const TGw* cc = Gateway("cc");
  EXPECT_EQ(cc->InstallDir(), fix_.Root() + "/cc/");
  EXPECT_EQ(cc->SourceDir(), fix_.Source() + "/cc/");
  EXPECT_EQ(cc->ExePath(), fix_.Root() + "/cc/cardpaysvc");
}

// Copy, register, start, stop, unregister and remove, as the window's
// buttons do, with config.cmd run on "init" after the copy and on "done"
// while the files are still there.
TEST_F(InstallModelTest, GatewayLifeFromCopyToRemoval) {
  fix_.Lay(fix_.Source());
  TGw* cc = Gateway("cc");
  ASSERT_TRUE(cc->SourceComplete());
  EXPECT_FALSE(cc->IsInstalled());
  cc->CopyFiles();
  EXPECT_TRUE(cc->IsInstalled());
  EXPECT_TRUE(log_.Has("Copy \"" + fix_.Source() + "/cc/cardpaysvc\" => \"" + fix_.Root() +
                       "/cc/cardpaysvc\""))
      << log_.text();
  EXPECT_TRUE(log_.Has("Executing " + fix_.Root() + "/cc/config.cmd with param init"));
  EXPECT_EQ(fs::status(fix_.Root() + "/cc/cardpaysvc").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);

  TGwSvc* test = cc->Services(1);
  EXPECT_FALSE(test->IsRegistered());
  test->Register();
  ASSERT_TRUE(test->IsRegistered());
  EXPECT_EQ(test->BinaryPath(),
            "\"" + fix_.Root() + "/cc/cardpaysvc\" " + fix_.Root() + "/cc/cardpaysvc_test.xml");
  EXPECT_FALSE(cc->Services(0)->IsRegistered());
  test->Start();
  EXPECT_TRUE(test->IsRunning());
  test->Stop();
  EXPECT_FALSE(test->IsRunning());
  test->Unregister();
  EXPECT_FALSE(test->IsRegistered());

  cc->RemoveFiles();
  EXPECT_EQ(fs::symlink_status(fix_.Root() + "/cc").type(), fs::file_type::not_found);
  EXPECT_TRUE(fs::is_directory(fix_.Root()));
  EXPECT_EQ(fix_.ConfigCalls(), (std::vector<std::string>{"init cc 6", "done cc 6"}));
  // Nothing the service queries met is logged: the window keeps Verbose off.
  EXPECT_FALSE(log_.Contains("Failed")) << log_.text();
}

TEST_F(InstallModelTest, GuardianRegistersWithoutParameter) {
  fix_.Lay(fix_.Source());
  TGw* guard = Gateway("guard");
  guard->CopyFiles();
  guard->Services(0)->Register();
  EXPECT_EQ(guard->Services(0)->BinaryPath(), "\"" + fix_.Root() + "/guard/websyncguard\"");
  EXPECT_TRUE(fix_.ConfigCalls().empty());  // no config.cmd in that folder
}

TEST_F(InstallModelTest, ExistingOrMissingFoldersAreRefusedWithTheirMessage) {
  fix_.Lay(fix_.Source());
  TGw* kesto = Gateway("kesto");
  fs::create_directories(fix_.Root() + "/kesto");
  EXPECT_FALSE(kesto->IsInstalled());  // a folder without the files
  try {
    kesto->CopyFiles();
    ADD_FAILURE() << "copied into an existing folder";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), "Directory " + fix_.Root() +
                               "/kesto/\r\n already exists. Please remove it manually");
  }
  TGw* guard = Gateway("guard");
  try {
    guard->RemoveFiles();
    ADD_FAILURE() << "removed a missing folder";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), "Directory " + fix_.Root() + "/guard/\r\n DOES NOT exists.");
  }
}

// Removal stays strictly inside the install root and follows no link,
// whatever the gateway's folder names.
TEST_F(InstallModelTest, RemovalNeverLeavesTheInstallRoot) {
  fs::create_directory_symlink(fix_.Outside(), fix_.Root() + "/linked");
  fs::create_directories(fix_.Root() + "/real");
  testing_gw::WriteFile(fix_.Root() + "/real/file", "x");
  const struct {
    const char* folder;
    bool raises;  // "DOES NOT exists." rather than a refused removal
  } cases[] = {{"linked", true}, {"..", false}, {"", false}, {".", false},
               {"real/..", false}, {"real/../..", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TGw* gw = list_.AddGateway("Odd", c.folder);
    gw->AddFile("file");
    EXPECT_FALSE(c.folder == std::string("linked") && gw->IsInstalled());
    bool raised = false;
    try {
      gw->RemoveFiles();
    } catch (const vcl::Exception&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.raises);
    if (!c.raises) {
      EXPECT_TRUE(log_.Contains("Failed to remove")) << log_.text();
    }
    EXPECT_EQ(ReadFile(fix_.Outside() + "/keep"), "keep");
    EXPECT_EQ(ReadFile(fix_.Root() + "/real/file"), "x");
    EXPECT_TRUE(fs::is_symlink(fix_.Root() + "/linked"));
    log_.Clear();
  }
}

// cardpaysvc comes later: without its program the gateway's source is
// incomplete; copied anyway, the missing file's copy line is logged, the
// gateway does not count as installed, and registering does nothing.
TEST_F(InstallModelTest, GatewayWhoseProgramIsMissing) {
  fix_.Lay(fix_.Source(), {"cc/cardpaysvc"});
  TGw* cc = Gateway("cc");
  EXPECT_FALSE(cc->SourceComplete());
  EXPECT_TRUE(Gateway("dorvik")->SourceComplete());
  cc->CopyFiles();
  EXPECT_TRUE(log_.Has("Copy \"" + fix_.Source() + "/cc/cardpaysvc\" => \"" + fix_.Root() +
                       "/cc/cardpaysvc\""));
  EXPECT_FALSE(cc->IsInstalled());
  EXPECT_EQ(ExecAndWait({cc->ExePath(), "-i", "cardpaysvc_live.xml"}, cc->InstallDir()), -1);
  cc->Services(0)->Register();
  EXPECT_FALSE(cc->Services(0)->IsRegistered());
  EXPECT_EQ(cc->Services(0)->BinaryPath(), "");
  EXPECT_FALSE(cc->Services(0)->IsRunning());
  cc->Services(0)->Start();  // ignored
}

}  // namespace
