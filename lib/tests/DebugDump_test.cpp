/*
 * Checks the names, folders, modes and contents of the files TDebugDump writes, and what it logs
 * when a write fails. The fixture points the program path into a temporary folder and fixes the
 * clock, so whole file names can be compared literally. Tests set the dump's public fields, store
 * texts and read the outcome from LastFileName, LastFilePath or the disk. A name is built from the
 * formatted date, the letters for Counter, an underscore, the kind and the extension.
 */
#include "lib/DebugDump.h"

#include <sys/stat.h>

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kivlib/tests/support/LogCapture.h"
#include "platform/process_args.h"
#include "testing/FixedClocks.h"
#include "testing/TempDir.h"
#include "vcl/DateTime.h"

namespace {

using ::testing::HasSubstr;
using testing_gw::ReadFile;

class DebugDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a test makes its TDebugDump, whose default BaseFolder is the "dump" folder beside
    // this path right after construction.
    plat::SetProgramPath(dir_.File("websyncsvc"));
    SetClock(2024, 3, 5, 14, 7, 9, 123);
  }
  void TearDown() override {
    plat::SetProgramPath("");
    // The hook outlives a test, and one test installs a lambda holding a reference to its local
    // vector, so it must be cleared here.
    SetFormattedCopyProc(nullptr);
  }
  void SetClock(int y, int mo, int d, int h, int mi, int s, int ms) {
    clocks_.SetNow(vcl::EncodeDate(y, mo, d) + vcl::EncodeTime(h, mi, s, ms));
  }
  std::string DayFolder() const { return dir_.path() + "/dump/sync/2024_03_05/"; }

  testing_gw::FixedClocks clocks_;
  testing_gw::TempDir dir_;
};

TEST_F(DebugDumpTest, DefaultNamesInTheDayFolderBesideTheProgram) {
  TDebugDump dump;
  EXPECT_EQ(dump.BaseFolder, dir_.path() + "/dump/");
  dump.SetSubFolder("sync");
  dump.SetExtension(".txt");
  dump.StoreText("", "start_sync", false);
  dump.StoreText("payload", "_upl", true);

  EXPECT_EQ(dump.LastFileName, "2024_03_05_14_07_09_123__b__upl.txt");
  const std::string first = DayFolder() + "2024_03_05_14_07_09_123__a_start_sync.txt";
  struct stat st;
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // Dumps may hold customer data.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(DayFolder() + dump.LastFileName), "payload");
  // And so may the folders made for them, whatever the umask.
  for (const std::string& folder : {dir_.path() + "/dump", dir_.path() + "/dump/sync", DayFolder()}) {
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0750u) << folder;
  }
}

TEST_F(DebugDumpTest, CustomPrefixAndMailsWithoutLetters) {
  testing_gw::LogCapture log;
  TDebugDump dump;
  dump.SetSubFolder("sync");
  dump.SetExtension(".txt");
  dump.DatePrefix = "yyyymmdd_hhnnss";
  dump.StoreText("1", "start_sync", false);
  dump.StoreText("2", "_upl", true);
  // Affects one dump: the mail gets an underscore where its letter would be, and the next dump
  // takes "c" as if the mail had not been stored.
  dump.SkipNextSequence();
  dump.StoreText("mail", "EMAIL", false);
  EXPECT_EQ(dump.LastFileName, "20240305_140709__EMAIL.txt");
  dump.StoreText("3", "_dnl", true);

  EXPECT_EQ(ReadFile(DayFolder() + "20240305_140709a_start_sync.txt"), "1");
  EXPECT_EQ(ReadFile(DayFolder() + "20240305_140709b__upl.txt"), "2");
  EXPECT_EQ(ReadFile(DayFolder() + "20240305_140709__EMAIL.txt"), "mail");
  EXPECT_EQ(ReadFile(DayFolder() + "20240305_140709c__dnl.txt"), "3");
  EXPECT_EQ(dump.Counter, 3u);
  EXPECT_TRUE(log.Contains("Storing dump \"20240305_140709c__dnl.txt\""));
}

TEST_F(DebugDumpTest, SequenceLettersCountInBase26) {
  // Here "a" is the digit zero, so no leading "a" appears: 26 is 1*26+0, "ba", 675 is 25*26+25,
  // "zz", and 676 needs a third digit.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "a"}, {1, "b"}, {25, "z"}, {26, "ba"}, {27, "bb"}, {675, "zz"}, {676, "baa"}};
  TDebugDump dump;
  for (const auto& [counter, letters] : cases) {
    dump.Counter = counter;
    EXPECT_EQ(dump.SequenceText(), letters) << counter;
  }
  dump.Counter = 26;
  dump.SkipNextSequence();
  dump.StoreText("", "EMAIL", false);
  // Five underscores: two end the default prefix, two stand in for the skipped letters "ba", and
  // one separates the kind. The padding keeps the width of the lettered names.
  EXPECT_EQ(dump.LastFileName, "2024_03_05_14_07_09_123_____EMAIL");
  EXPECT_EQ(dump.Counter, 26u);
  dump.StoreText("", "x", false);
  EXPECT_EQ(dump.LastFileName, "2024_03_05_14_07_09_123__ba_x");
}

TEST_F(DebugDumpTest, DatePrefixNeverAddsFolders) {
  TDebugDump dump;
  // Formats to 2024/03\05/x/ and both kinds of slash become underscores, giving 2024_03_05_x_
  // before the letter and the kind.
  dump.DatePrefix = "yyyy\"/\"mm\\dd\"/x/\"";
  dump.StoreText("x", "k", false);
  EXPECT_EQ(dump.LastFileName, "2024_03_05_x_a_k");
  EXPECT_EQ(ReadFile(dir_.path() + "/dump/2024_03_05/2024_03_05_x_a_k"), "x");
}

TEST_F(DebugDumpTest, DotInPrefixWithoutExtensionGoesAfterTheKind) {
  TDebugDump dump;
  dump.DatePrefix = "yyyy.mm.dd";
  dump.StoreText("x", "_upl", false);
  // With no extension set, the text from the last dot on, ".05", is taken for one and moved behind
  // the letter and kind.
  EXPECT_EQ(dump.LastFileName, "2024.03a__upl.05");
}

TEST_F(DebugDumpTest, DayFolderIsThatOfTheFirstDumpOfARun) {
  TDebugDump dump;
  dump.StoreText("", "a", false);
  SetClock(2024, 3, 6, 0, 0, 1, 0);
  dump.StoreText("", "b", false);
  EXPECT_EQ(dump.LastFilePath, dir_.path() + "/dump/2024_03_05/2024_03_06_00_00_01_000__b_b");
  // A zero Counter marks the start of a run, and only then is the day folder chosen again; until
  // then file names pass midnight while the folder stays.
  dump.Counter = 0;
  dump.StoreText("", "c", false);
  EXPECT_EQ(dump.DayFolder, "2024_03_06");
}

TEST_F(DebugDumpTest, UnwritableFolderIsLoggedNotRaised) {
  testing_gw::LogCapture log;
  testing_gw::WriteFile(dir_.File("blocked"), "a file where the folder should be");
  TDebugDump dump;
  dump.SetBaseFolder(dir_.File("blocked") + "/");
  EXPECT_NO_THROW(dump.StoreText("x", "start_sync", false));
  // The failed dump still uses up its letter, so the next one would be "b".
  EXPECT_EQ(dump.Counter, 1u);
  EXPECT_TRUE(log.Contains("Unable to store dump \"" + dir_.path() +
                           "/blocked/2024_03_05/2024_03_05_14_07_09_123__a_start_sync\" Exception "
                           "\"EInOutError\""))
      << log.text();
}

TEST_F(DebugDumpTest, FormattedCopiesOnlyWhenSwitchedOn) {
  std::vector<std::pair<std::string, std::string>> calls;
  SetFormattedCopyProc([&](const std::string& text, const std::string& from, const std::string& to) {
    EXPECT_EQ(text, "x");
    calls.emplace_back(from, to);
  });
  TDebugDump dump;
  dump.SetExtension(".txt");
  dump.StoreText("x", "_upl", true);
  EXPECT_TRUE(calls.empty());
  dump.FormattedCopies = true;
  dump.StoreText("x", "start_sync", false);
  EXPECT_TRUE(calls.empty());
  dump.StoreText("x", "_dnl", true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, dump.LastFilePath);
  // Letter "c", because the two earlier dumps counted although neither called the hook. The ".fmt"
  // goes in front of the extension.
  EXPECT_EQ(calls[0].second, dir_.path() + "/dump/2024_03_05/2024_03_05_14_07_09_123__c__dnl.fmt.txt");
}

TEST_F(DebugDumpTest, StoreStreamTakesTheWholeStream) {
  TDebugDump dump;
  std::istringstream stream("whole content");
  stream.get();  // a stream read before still dumps from its start
  dump.StoreStream(stream, "s", false);
  EXPECT_EQ(ReadFile(dump.LastFilePath), "whole content");
}

}  // namespace
