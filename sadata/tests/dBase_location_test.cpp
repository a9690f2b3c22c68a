// Finding the client software from the registry's "Location" values.
#include <gtest/gtest.h>

#include <string>

#include "kivlib/tests/support/LogCapture.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "sadata/dBaseLocation.h"
#include "testing/TempDir.h"
#include "vcl/Exception.h"
#include "vcl/FilePaths.h"

namespace {

using testing_gw::LogCapture;
using testing_gw::ScopedEnv;
using testing_gw::TempDir;

// Checks how registry "Location" values become the client folder that DmFindClientFolder returns.
// Each test points GW_REGISTRY_ROOT at an empty temporary registry and keeps its made-up
// installations in a second temporary folder. A test first writes values with SetLocation, often
// naming a folder made by Install, then runs the lookup and compares the version index, the folder
// and the captured log lines.
const char* const kKey8 = "Software\\Sybase\\Adaptive Server Anywhere\\8.0";
const char* const kKey9 = "Software\\Sybase\\Adaptive Server Anywhere\\9.0";
const char* const kKey6 = "Software\\Sybase\\Adaptive Server Anywhere\\6.0";

class DmLocationTest : public ::testing::Test {
 protected:
  DmLocationTest() : registry_env_("GW_REGISTRY_ROOT", registry_.path()) {}

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves just this helper, and
  // the calling test runs on.
  static void SetLocation(plat::HKEY hive, const char* key, const std::string& location) {
    plat::UniqueHkey opened;
    ASSERT_EQ(plat::RegCreateKeyEx(hive, key, plat::KEY_ALL_ACCESS, opened.Put()), 0u);
    ASSERT_EQ(plat::RegSetString(opened.get(), "Location", location), 0u);
  }
  // An installation folder, with its "win32" client folder unless told not.
  std::string Install(const std::string& name, bool with_client_folder = true) {
    const std::string folder = files_.File(name);
    vcl::ForceDirectories(with_client_folder ? folder + "/win32" : folder);
    return folder;
  }

  // Must stay declared before registry_env_, whose construction reads its path: members are
  // initialized in declaration order.
  TempDir registry_;
  ScopedEnv registry_env_;
  TempDir files_;
  LogCapture log_;
};

// This line in the log tells a search from a direct hit on the named version.
const char kSearching[] = "Sybase version not set. Looking for available versions...";

TEST_F(DmLocationTest, NamedVersionIsUsedWithoutSearch) {
  SetLocation(plat::HKEY_LOCAL_MACHINE, kKey8, Install("sa8"));
  TDmClientFolder found = DmFindClientFolder("sa08");
  EXPECT_EQ(found.VersionIndex, 3);
  EXPECT_EQ(found.DllFolder, files_.File("sa8") + "/win32/");
  EXPECT_FALSE(log_.Has(kSearching));
}

TEST_F(DmLocationTest, MachineValueComesBeforeUsersAndUsersIsFallback) {
  SetLocation(plat::HKEY_LOCAL_MACHINE, kKey8, Install("machine"));
  SetLocation(plat::HKEY_CURRENT_USER, kKey8, Install("user"));
  SetLocation(plat::HKEY_CURRENT_USER, kKey9, "C:\\Programs\\SA9");
  SetLocation(plat::HKEY_LOCAL_MACHINE, kKey6, "");
  SetLocation(plat::HKEY_CURRENT_USER, kKey6, "/opt/sa6");
  // Index 1 reads the 6.0 key, 3 the 8.0 key and 4 the 9.0 key. Index 0 has no value here, and 5
  // and -1 fall outside the range; all three give an empty string, not an exception.
  EXPECT_EQ(DmSqlAnywhereLocation(3), files_.File("machine") + "/");
  EXPECT_EQ(DmSqlAnywhereLocation(4), "C:/Programs/SA9/");  // "\" read as "/"
  EXPECT_EQ(DmSqlAnywhereLocation(1), "/opt/sa6/");         // empty machine value
  EXPECT_EQ(DmSqlAnywhereLocation(0), "");
  EXPECT_EQ(DmSqlAnywhereLocation(5), "");
  EXPECT_EQ(DmSqlAnywhereLocation(-1), "");
}

TEST_F(DmLocationTest, SearchTakesTheEarliestInstalledVersion) {
  SetLocation(plat::HKEY_CURRENT_USER, kKey9, Install("sa9"));
  // 6.0 comes before 8.0 in the search, but its value names a folder that does not exist, so it is
  // passed over. 9.0 is installed too and loses because it comes later.
  SetLocation(plat::HKEY_LOCAL_MACHINE, kKey6, files_.File("gone"));  // no such folder
  SetLocation(plat::HKEY_LOCAL_MACHINE, kKey8, Install("sa8"));
  // None of these is taken as a known version name: "sa8" lacks the zero, "SA08" differs in case
  // and "sa10" is not in the list. Each therefore leads to the search.
  for (const char* version : {"", "sa8", "SA08", "sa10"}) {
    SCOPED_TRACE(version);
    log_.Clear();
    TDmClientFolder found = DmFindClientFolder(version);
    EXPECT_EQ(found.VersionIndex, 3);
    EXPECT_EQ(found.DllFolder, files_.File("sa8") + "/win32/");
    EXPECT_TRUE(log_.Has(kSearching));
  }
}

struct MissingCase {
  const char* name;
  const char* version;
  bool install_sa8;
  bool with_client_folder;
  std::string folder_in_line;  // relative to the files folder, or "" for none
  std::string looked_at;       // what the texts add; "%s" stands for the folder
};

TEST_F(DmLocationTest, MissingClientSoftwareIsLoggedAndRaised) {
  const MissingCase cases[] = {
      {"named version without a Location", "sa08", false, false, "",
       "no \"Location\" value under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\Software\\Sybase"
       "\\Adaptive Server Anywhere\\8.0"},
      {"nothing installed at all", "", false, false, "",
       "no version from sa05 to sa09 has a \"Location\" value naming an existing folder under "
       "HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\Software\\Sybase"},
      {"installation without its client folder", "sa08", true, false, "sa8/win32/",
       "the folder \"%s\" does not exist"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh registry for each case hides the values written by the cases before it. The inner
    // ScopedEnv takes over from the fixture's for one round of the loop.
    TempDir registry;
    ScopedEnv env("GW_REGISTRY_ROOT", registry.path());
    if (c.install_sa8) {
      SetLocation(plat::HKEY_LOCAL_MACHINE, kKey8, Install("sa8", c.with_client_folder));
    }
    log_.Clear();
    const std::string folder = c.folder_in_line.empty() ? "" : files_.File(c.folder_in_line);
    std::string looked_at = c.looked_at;
    if (const size_t at = looked_at.find("%s"); at != std::string::npos) looked_at.replace(at, 2, folder);
    try {
      DmFindClientFolder(c.version);
      ADD_FAILURE() << "no exception";
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(e.Message(), "unable to locate Sybase Anywhere DLLs: " + looked_at);
      // The exact class name is compared because the catch would also accept a derived class.
      EXPECT_STREQ(e.ClassName(), "Exception");
    }
    EXPECT_TRUE(log_.Has("Sybase Anywhere DLLs not present at \"" + folder + "\": " + looked_at))
        << log_.text();
  }
}

}  // namespace
