/*
 * Checks kivlib's small helpers against real files, the thread's last error and process-wide
 * settings: digit test, whole-file reading and writing, error text, registry paths, version
 * strings and date formats. File tests work in a TempDir of their own. RegInfo and the format
 * settings are shared by the whole process, so the tests that change them put the earlier values
 * back.
 */
#include "kivlib/kivUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kivlib/kivAppConsts.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/version_info.h"
#include "testing/TempDir.h"
#include "vcl/DateTime.h"

// Gives the test program the version strings that ReadFileVersion finds below. ProductName is
// absent here, and the last check of that test relies on it.
GW_VERSION_RESOURCE(0x0409, 0x04E4, {"FileVersion", "2.0.1.7"}, {"CompanyName", "Tollundia"});

namespace {

// Every character must be a digit and there must be at least one, so a sign, a blank or an empty
// text fails while leading zeros pass.
TEST(KivUtils, IsDigits) {
  struct {
    const char* text;
    bool digits;
  } cases[] = {{"", false}, {"2024", true}, {"12a", false}, {" 1", false}, {"-1", false}, {"007", true}};
  // The text is quoted in the message so that the empty case and the one with a leading blank can
  // be told apart.
  for (const auto& c : cases) EXPECT_EQ(IsDigits(c.text), c.digits) << '"' << c.text << '"';
}

TEST(KivUtils, FileToString) {
  testing_gw::TempDir dir;
  // A known value, to show that a failed read leaves the caller's string alone.
  std::string text = "unchanged";
  EXPECT_EQ(FileToString(dir.File("missing"), text), -1);
  EXPECT_EQ(text, "unchanged");
  // The length is given because a string made from the bare literal would end at the NUL, after
  // "a"; the five bytes are a, NUL, b, CR and LF.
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
  // A code without a system message still yields its number, after an empty text and a blank.
  plat::SetLastError(987654);
  EXPECT_EQ(LastErrorText(), " (987654)");
}

TEST(KivAppConsts, BuildRegPathsJoinsWithSingleBackslashes) {
  const TRegInfo saved = RegInfo;
  RegInfo = TRegInfo();
  // Ends in a backslash already, which must not be doubled when the levels are joined.
  RegInfo.Company = "Tollundia\\";
  RegInfo.Project = "Online Dorvik System";
  RegInfo.Program = "Gateway2";
  // An empty level adds nothing, so the settings path equals the program path, still with one
  // backslash at its end.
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

namespace {

TEST(KivUtils, StringToFileReplacesTheWholeContentUnlessAWriterHoldsTheFile) {
  testing_gw::TempDir dir;
  const std::string path = dir.File("A request.xml");
  // Six bytes counting the NUL: content is written by its length and not up to a terminator.
  EXPECT_TRUE(StringToFile(std::string("<a>\0\r\n", 6), path));
  EXPECT_EQ(testing_gw::ReadFile(path), std::string("<a>\0\r\n", 6));
  // Writing nothing still replaces: the file stays, with no bytes left of the earlier content.
  EXPECT_TRUE(StringToFile("", path));
  EXPECT_EQ(testing_gw::ReadFile(path), "");
  // An exact comparison, so one bit for group or others would fail it.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  ASSERT_TRUE(StringToFile("kept", path));
  {
    // The block limits how long the lock is held: the descriptor is closed at its end, before the
    // file is read back.
    plat::UniqueFd writer = plat::OpenLockedFile(path);
    ASSERT_TRUE(writer.valid());
    EXPECT_FALSE(StringToFile("lost", path));
  }
  // The refused write must not even have truncated the file, so the lock has to be checked before
  // the old content is touched.
  EXPECT_EQ(testing_gw::ReadFile(path), "kept");
  // A missing folder is not created; the write just fails.
  EXPECT_FALSE(StringToFile("x", dir.File("missing/x.xml")));
}

// A reader that needs other date formats sets them between the two calls;
// whatever it set, the process's own come back.
TEST(KivUtils, DateFormatsComeBackAfterAReaderChangedThem) {
  // A reference to the live settings, so the assignments below take effect for the whole process;
  // the copy on the next line is what they are compared with afterwards.
  vcl::TFormatSettings& settings = vcl::FormatSettings();
  const vcl::TFormatSettings before = settings;
  const vcl::TDateTime when = vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(14, 7, 9, 0);
  const std::string own = vcl::FormatDateTime("c", when);

  // Has to run before the first assignment, since it is the state at this call that
  // RestoreDateFormats brings back.
  SaveDateFormats();
  settings.DateSeparator = '.';
  settings.ShortDateFormat = "dd/mm/yyyy";
  settings.LongDateFormat = "dd mmmm yyyy";
  settings.TimeSeparator = '-';
  settings.TimeAMString = "vorm";
  settings.TimePMString = "nachm";
  settings.ShortTimeFormat = "h:nn ampm";
  settings.LongTimeFormat = "h:nn:ss ampm";
  // "c" joins the short date and the long time. The slashes and colons in the formats stand for
  // the separators, hence 05.03.2024 and 2-07-09, and "ampm" turns hour 14 into 2 with the PM
  // text.
  EXPECT_EQ(vcl::FormatDateTime("c", when), "05.03.2024 2-07-09 nachm");
  // Parsing follows the same settings: day first, split at the dots, and no time part means
  // midnight.
  EXPECT_EQ(vcl::StrToDateTime("05.03.2024"), vcl::EncodeDate(2024, 3, 5));
  RestoreDateFormats();

  EXPECT_EQ(vcl::FormatDateTime("c", when), own);
  EXPECT_EQ(settings.DateSeparator, before.DateSeparator);
  EXPECT_EQ(settings.ShortDateFormat, before.ShortDateFormat);
  EXPECT_EQ(settings.LongDateFormat, before.LongDateFormat);
  EXPECT_EQ(settings.TimeSeparator, before.TimeSeparator);
  EXPECT_EQ(settings.TimeAMString, before.TimeAMString);
  EXPECT_EQ(settings.TimePMString, before.TimePMString);
  EXPECT_EQ(settings.ShortTimeFormat, before.ShortTimeFormat);
  EXPECT_EQ(settings.LongTimeFormat, before.LongTimeFormat);
}

}  // namespace
