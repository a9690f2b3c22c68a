#include "kivlib/kivUtils.h"

#include <gtest/gtest.h>

#include "kivlib/kivAppConsts.h"
#include "platform/last_error.h"
#include "platform/version_info.h"
#include "testing/TempDir.h"

GW_VERSION_RESOURCE(0x0409, 0x04E4, {"FileVersion", "2.0.1.7"}, {"CompanyName", "Tollundia"});

namespace {

TEST(KivUtils, IsDigits) {
  struct {
    const char* text;
    bool digits;
  } cases[] = {{"", false}, {"2024", true}, {"12a", false}, {" 1", false}, {"-1", false}, {"007", true}};
  for (const auto& c : cases) EXPECT_EQ(IsDigits(c.text), c.digits) << '"' << c.text << '"';
}

TEST(KivUtils, FileToString) {
  testing_gw::TempDir dir;
  std::string text = "unchanged";
  EXPECT_EQ(FileToString(dir.File("missing"), text), -1);
  EXPECT_EQ(text, "unchanged");
  testing_gw::WriteFile(dir.File("f"), std::string("a\0b\r\n", 5));
  EXPECT_EQ(FileToString(dir.File("f"), text), 5);
  EXPECT_EQ(text, std::string("a\0b\r\n", 5));
  // No file of that name: a folder in its place, or a file in place of a folder.
  EXPECT_EQ(FileToString(dir.path(), text), -1);
  EXPECT_EQ(FileToString(dir.File("f") + "/x", text), -1);
  EXPECT_EQ(text, std::string("a\0b\r\n", 5));
}

TEST(KivUtils, LastErrorText) {
  plat::SetLastError(0);
  EXPECT_EQ(LastErrorText(), "");
  plat::SetLastError(plat::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LastErrorText(), "The system cannot find the file specified. (2)");
  plat::SetLastError(987654);
  EXPECT_EQ(LastErrorText(), " (987654)");
}

TEST(KivAppConsts, BuildRegPathsJoinsWithSingleBackslashes) {
  const TRegInfo saved = RegInfo;
  RegInfo = TRegInfo();
  RegInfo.Company = "Tollundia\\";
  RegInfo.Project = "Online Dorvik System";
  RegInfo.Program = "Gateway2";
  RegInfo.Settings = "";
  BuildRegPaths();
  EXPECT_EQ(RegCompanyPath, "\\Software\\Tollundia\\");
  EXPECT_EQ(RegProjectPath, "\\Software\\Tollundia\\Online Dorvik System\\");
  EXPECT_EQ(RegProgramPath, "\\Software\\Tollundia\\Online Dorvik System\\Gateway2\\");
  EXPECT_EQ(RegSettingsPath, "\\Software\\Tollundia\\Online Dorvik System\\Gateway2\\");
  RegInfo = saved;
}

TEST(KivAppConsts, ReadFileVersionTakesTheProgramsStrings) {
  ReadFileVersion();
  EXPECT_EQ(FileVersionInfo.FileVersion, "2.0.1.7");
  EXPECT_EQ(FileVersionInfo.CompanyName, "Tollundia");
  EXPECT_EQ(FileVersionInfo.ProductName, "");
}

}  // namespace
