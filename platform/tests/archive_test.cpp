/*
 * Tests ExtractArchive on RAR archives written on the spot: a good one, ones whose names or links
 * lead out of the target folder, damaged ones and missing paths. The fixture keeps the archive and
 * the work folder side by side in one temporary folder, so a file that climbs out of the work
 * folder shows up next to them. Failures are checked by both the thread's last error and the
 * problem text.
 */
#include "platform/archive.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "testing/ParamName.h"
#include "testing/RarWriter.h"
#include "testing/TempDir.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using testing_gw::RarArchive;
using testing_gw::RarEntry;
using testing_gw::RarFile;
using testing_gw::RarFolder;
using testing_gw::RarSymlink;
using testing_gw::ReadFile;
using testing_gw::TempDir;
using testing_gw::WriteFile;
using testing_gw::WriteRarArchive;

// Everything below `root`, as relative names, links not followed.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> names;
  // A link to a folder is listed as an entry but not entered, so its target's files do not appear
  // twice.
  for (const auto& e : fs::recursive_directory_iterator(root))
    names.push_back(e.path().lexically_relative(root).string());
  // Directory iteration has no defined order; sorting lets callers compare whole lists and rely on
  // front().
  std::sort(names.begin(), names.end());
  return names;
}

class ArchiveTest : public ::testing::Test {
 protected:
  // ExtractArchive does not make its target folder, as MissingArchiveOrFolder checks, so it must
  // exist before each test.
  void SetUp() override { fs::create_directory(work()); }
  std::string archive() const { return dir_.File("data.rar"); }
  std::string work() const { return dir_.File("work"); }

  TempDir dir_;
};

TEST_F(ArchiveTest, ExtractsFoldersFilesModesAndInsideLinks) {
  const std::string program = "#!/bin/sh\nexit 0\n";
  // Mode 04775 carries set-uid and group write. Extraction must drop both 04000 and 0020, which
  // leaves the 0755 checked at the end.
  WriteRarArchive(archive(), {RarFolder("guard"), RarFile("guard/websyncguard", program, 04775),
                              RarFile("guard/websyncguard.ini", "[x]\r\n"),
                              RarFile("cc/config.cmd", "echo $1\n"), RarFolder("empty"),
                              RarSymlink("guard/ini", "websyncguard.ini"),
                              RarSymlink("cc/up", "../guard/websyncguard.ini")});
  std::string problem;
  ASSERT_TRUE(ExtractArchive(archive(), work(), &problem)) << problem;

  EXPECT_EQ(Tree(work()), (std::vector<std::string>{"cc", "cc/config.cmd", "cc/up", "empty",
                                                    "guard", "guard/ini", "guard/websyncguard",
                                                    "guard/websyncguard.ini"}));
  EXPECT_EQ(ReadFile(work() + "/guard/websyncguard"), program);
  EXPECT_EQ(ReadFile(work() + "/guard/websyncguard.ini"), "[x]\r\n");
  // Reads through the link: from cc, "../guard/websyncguard.ini" goes up to the work folder and
  // down into guard, so it stays inside although it holds "..".
  EXPECT_EQ(ReadFile(work() + "/cc/up"), "[x]\r\n");
  struct stat st;
  ASSERT_EQ(stat((work() + "/guard/websyncguard").c_str(), &st), 0);
  // Runnable, but neither set-uid nor writable by the group.
  EXPECT_EQ(st.st_mode & 07777, 0755u & ~static_cast<mode_t>(0022));
}

// One archive that must be refused, with the last error and a piece of the problem text expected
// for it.
struct HostileCase {
  const char* name;
  std::vector<RarEntry> entries;
  uint32_t error;
  const char* mentioned;  // in the problem text
};

class HostileArchiveTest : public ArchiveTest,
                           public ::testing::WithParamInterface<HostileCase> {};

// An absolute path beyond the test's own temporary folder, used both as an entry name and to check
// that nothing was written there.
std::string OutsideFile(const char* name) {
  return (fs::temp_directory_path() / name).string();
}

TEST_P(HostileArchiveTest, IsRefusedAndWritesNothingOutside) {
  const HostileCase& c = GetParam();
  WriteRarArchive(archive(), c.entries);
  std::string problem;
  EXPECT_FALSE(ExtractArchive(archive(), work(), &problem));
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_NE(problem.find(c.mentioned), std::string::npos) << problem;
  EXPECT_NE(problem.find(archive()), std::string::npos) << problem;
  // Only the archive and the work folder stand beside each other.
  EXPECT_EQ(Tree(dir_.path()).front(), "data.rar");
  // rfind with position 0 is a prefix test, so anything under work is accepted: entries ahead of
  // the refused one, such as "ok" in DotDotName, may already have been extracted.
  for (const std::string& name : Tree(dir_.path()))
    EXPECT_TRUE(name == "data.rar" || name.rfind("work", 0) == 0) << name;
  // The place the climbing names aim at: "../evil" and "guard/../../evil", taken from work, both
  // end at "evil" beside it.
  EXPECT_FALSE(fs::exists(dir_.File("evil")));
  EXPECT_FALSE(fs::exists(OutsideFile("gw_archive_test_abs")));
}

// In LinkChainClimbingOut, "d/l/.." reads as plain "d" when shortened as text, but "d/l" leads to
// the work folder itself, so the last ".." is its parent. WriteThroughLink would land in "d/f",
// still inside, and is refused all the same.
const HostileCase kHostile[] = {
    {"DotDotName", {RarFile("ok", "1"), RarFile("../evil", "x")}, ERROR_INVALID_NAME, "../evil"},
    {"DotDotInside", {RarFile("guard/../../evil", "x")}, ERROR_INVALID_NAME, "guard/../../evil"},
    {"AbsoluteName", {RarFile(OutsideFile("gw_archive_test_abs"), "x")}, ERROR_INVALID_NAME,
     "absolute"},
    {"LinkToAbsolute", {RarSymlink("etc", "/etc")}, ERROR_INVALID_NAME, "leads out"},
    {"LinkClimbingOut", {RarFolder("a"), RarSymlink("a/up", "../../evil")}, ERROR_INVALID_NAME,
     "a/up"},
    // Each link stays inside on its own; read through "l", "esc" climbs out.
    {"LinkChainClimbingOut",
     {RarFolder("d"), RarSymlink("d/l", ".."), RarSymlink("esc", "d/l/..")}, ERROR_INVALID_NAME,
     "esc"},
    {"WriteThroughLink",
     {RarFolder("d"), RarSymlink("l", "d"), RarFile("l/f", "x")}, ERROR_INVALID_NAME, "l/f"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileArchiveTest, ::testing::ValuesIn(kHostile),
                         testing_gw::ParamName());

TEST_F(ArchiveTest, DamagedArchivesAreReportedWithTheirName) {
  // The data is large so that dropping the last 2000 bytes still leaves the header in place, while
  // the first 30 bytes alone do not reach the data.
  const std::string whole = RarArchive({RarFile("guard/big", std::string(5000, 'z'))});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut in the data", whole.substr(0, whole.size() - 2000)},
      {"cut in the header", whole.substr(0, 30)},
      {"not an archive", "just text\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with an empty folder, so nothing left by the case before can affect it.
    fs::remove_all(work());
    fs::create_directory(work());
    WriteFile(archive(), c.bytes);
    std::string problem;
    EXPECT_FALSE(ExtractArchive(archive(), work(), &problem));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << problem;
    EXPECT_NE(problem.find("damaged"), std::string::npos) << problem;
  }
}

TEST_F(ArchiveTest, MissingArchiveOrFolder) {
  std::string problem;
  EXPECT_FALSE(ExtractArchive(dir_.File("none.rar"), work(), &problem));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(problem.find("none.rar"), std::string::npos);
  // Now the archive is valid and only the target folder is missing. The error code is the same as
  // above, so the problem text is what tells the two apart.
  WriteRarArchive(archive(), {RarFile("f", "x")});
  EXPECT_FALSE(ExtractArchive(archive(), dir_.File("nofolder"), &problem));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(problem.find("nofolder"), std::string::npos);
}

}  // namespace
}  // namespace plat
