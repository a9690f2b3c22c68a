// Loading the client library. The steps run in a probe program copied into
// a temporary folder with its own copy of the bridge, so "beside the
// program" is a folder the test controls and the client library built for
// the other tests is out of reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "sabridge/tests/bridge_module.h"
#include "testing/Process.h"
#include "testing/TempDir.h"

namespace sabridge_test {
namespace {

namespace fs = std::filesystem;
using testing_gw::ScopedEnv;
using testing_gw::TempDir;

constexpr char kLocationKey[] = "Software\\Sybase\\Adaptive Server Anywhere\\8.0";
// The built stand-in client libraries, each libdblib8.so in a folder of its own.
const std::string kV8 = SABRIDGE_STAND_INS "/v8";
const std::string kV7 = SABRIDGE_STAND_INS "/v7";
const std::string kPartial = SABRIDGE_STAND_INS "/partial";

class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"prog", "bridge", "empty"})
      fs::create_directories(tmp_.File(folder));
    probe_ = tmp_.File("prog/sabridge_load_probe");
    fs::copy_file(std::string(GW_BIN_DIR) + "/sabridge_load_probe", probe_);
    bridge_ = CopyBridgeInto(tmp_.File("bridge"));
  }

  // Puts the stand-in client of interface version 8 into `folder`.
  std::string Place(const std::string& folder) {
    fs::create_directories(folder);
    std::string target = folder + "/libdblib8.so";
    fs::copy_file(kV8 + "/libdblib8.so", target);
    return target;
  }

  void SetLocation(plat::HKEY hive, const std::string& value) {
    plat::UniqueHkey key;
    ASSERT_EQ(plat::RegCreateKeyEx(hive, kLocationKey, plat::KEY_ALL_ACCESS, key.Put()), 0u);
    ASSERT_EQ(plat::RegSetString(key.get(), "Location", value), 0u);
  }

  // The probe's results for `steps`, blank-separated.
  std::string Run(const std::vector<std::string>& steps) {
    std::vector<std::string> argv = {probe_, bridge_};
    argv.insert(argv.end(), steps.begin(), steps.end());
    testing_gw::ProcessResult r = testing_gw::RunProcess(argv, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }

  std::string Empty() { return "load=" + tmp_.File("empty"); }

  TempDir tmp_;
  ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  std::string probe_;
  std::string bridge_;
};

TEST_F(LoadingTest, FreeBeforeLoadFails) { EXPECT_EQ(Run({"free"}), "-1"); }

TEST_F(LoadingTest, NoLibraryAnywhere) {
  EXPECT_EQ(Run({Empty(), "load", "load=", "free"}), "-4 -4 -4 -1");
}

TEST_F(LoadingTest, WrongVersionOrMissingEntryIsNotAccepted) {
  EXPECT_EQ(Run({"load=" + kV7, "load=" + kPartial, "free"}), "-5 -5 -1");
}

TEST_F(LoadingTest, WrongVersionFirstDoesNotHideAGoodOneLater) {
  std::string placed = Place(tmp_.File("prog"));
  EXPECT_EQ(Run({"load=" + kV7, "which", "free"}), "0 " + placed + " 0");
}

TEST_F(LoadingTest, FolderIsTriedFirstWithBackslashesReadAsSlashes) {
  std::string placed = Place(tmp_.File("client"));
  Place(tmp_.File("prog"));
  EXPECT_EQ(Run({"load=" + tmp_.File("client") + "\\", "which", "free", "free"}),
            "0 " + placed + " 0 -1");
}

TEST_F(LoadingTest, BareNameIsFoundBesideTheProgram) {
  std::string placed = Place(tmp_.File("prog"));
  EXPECT_EQ(Run({Empty(), "which", "free"}), "0 " + placed + " 0");
  EXPECT_EQ(Run({"load=", "which", "free"}), "0 " + placed + " 0");
}

TEST_F(LoadingTest, RegistryLocationCurrentUserFirstThenMachine) {
  std::string user_lib = Place(tmp_.File("user/win32"));
  std::string machine_lib = Place(tmp_.File("machine/win32"));
  std::string beside = Place(tmp_.File("prog"));
  SetLocation(plat::HKEY_LOCAL_MACHINE, tmp_.File("machine"));
  EXPECT_EQ(Run({Empty(), "which", "free"}), "0 " + machine_lib + " 0");
  // An empty value of the user is read all the same: the machine's is not
  // consulted, and "/win32/" holds no library.
  SetLocation(plat::HKEY_CURRENT_USER, "");
  EXPECT_EQ(Run({Empty(), "which", "free"}), "0 " + beside + " 0");
  SetLocation(plat::HKEY_CURRENT_USER, tmp_.File("user") + "\\");
  EXPECT_EQ(Run({"load", "which", "free"}), "0 " + user_lib + " 0");
}

TEST_F(LoadingTest, OverlongPathsAreSkipped) {
  std::string deep = tmp_.File(std::string(250, 'd'));
  Place(deep);
  SetLocation(plat::HKEY_CURRENT_USER, deep + "/" + std::string(40, 'L'));
  Place(deep + "/" + std::string(40, 'L') + "/win32");
  EXPECT_EQ(Run({"load=" + deep, "load"}), "-4 -4");
}

TEST_F(LoadingTest, EveryFreeMatchesALoad) {
  std::string placed = Place(tmp_.File("prog"));
  EXPECT_EQ(Run({"load", "load", "free", "which", "free", "free", "which"}),
            "0 0 0 " + placed + " 0 -1 -3");
}

TEST(BridgeExports, OnlyTheBridgeFunctionsAreVisible) {
  BridgeModule bridge(BuiltBridgePath());
  ASSERT_TRUE(bridge.ok()) << plat::LibraryErrorMessage();
  for (const char* hidden :
       {"select_connection", "_ZN8sabridge6ClientEv",
        "_ZN8sabridge19SetClientForTestingEPKNS_9ClientApiE", "_ZN4plat11RegCloseKeyENS_4HKEYE"}) {
    EXPECT_EQ(plat::GetProcAddress(bridge.module(), hidden), nullptr) << hidden;
  }
}

}  // namespace
}  // namespace sabridge_test
