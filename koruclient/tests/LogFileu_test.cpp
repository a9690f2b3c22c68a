/*
 * Checks the log file that TLogMessage opens when it is built and closes when it is destroyed. The
 * fixture fixes the clock and gives each test its own folder, so whole files can be compared byte
 * for byte. Most tests put the log in an inner block, because the closing entry is written only
 * when the object goes away. The other cases cover a log that stays off, a file held by a second
 * process, masking of card data and writing from several threads.
 */
#include "koruclient/core/LogFileu.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/BoundedThread.h"
#include "testing/FixedClocks.h"
#include "testing/TempDir.h"

namespace koruclient {
namespace {

using testing_gw::ReadFile;

const std::string kStamp = "2024-03-05 07:08:09";  // FixedClocks' time, default formats
// Has the same form as Entry with an empty name. It must stay below kStamp, since constants in one
// source file are built from top to bottom.
const std::string kOpenEntry = kStamp +
    " : \r\n------------------------------Open Log File------------------------------\r\n\r\n";
const std::string kCloseEntry = kStamp +
    " : \r\n------------------------------Closing LogFile---------------------------\r\n\r\n";

std::string Entry(const std::string& name, const std::string& text) {
  return kStamp + " " + name + ": \r\n" + text + "\r\n\r\n";
}

class LogFileTest : public ::testing::Test {
 protected:
  TLogSettings Settings(int32_t level = 1) { return TLogSettings{level, path_}; }

  testing_gw::FixedClocks clocks_;
  testing_gw::TempDir tmp_;
  // Needs tmp_ to exist already, so it has to be declared after it.
  std::string path_ = tmp_.File("koruclient.log");
};

TEST_F(LogFileTest, OffWithoutLevelOrPath) {
  for (const TLogSettings& settings : {TLogSettings{0, path_}, TLogSettings{-1, path_},
                                       TLogSettings{1, ""}}) {
    TLogMessage log(settings);
    EXPECT_FALSE(log.IsOpen());
    // Writing to a log that is off must do nothing: no crash and, as checked below, no file.
    log.WriteEntry("", "Creating Soap Object");
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LogFileTest, NewFileIsPrivateAndLaterLoadsAppendTheOpenEntry) {
  // With no mask, the file shows exactly the mode that the log asked for. A usual mask could hide
  // a mode that is too wide.
  const mode_t old_mask = umask(0);
  {
    TLogMessage log(Settings());
    ASSERT_TRUE(log.IsOpen());
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(path_), "");  // created without the open entry
    log.WriteEntry("", "Creating Soap Object");
  }
  umask(old_mask);
  { TLogMessage again(Settings(5)); }
  // The first load makes the file and writes no open entry. The second finds it there and appends
  // one, and each leaves a closing entry.
  EXPECT_EQ(ReadFile(path_), Entry("", "Creating Soap Object") + kCloseEntry + kOpenEntry +
                                 kCloseEntry);
}

TEST_F(LogFileTest, FileHeldByAnotherProcessLeavesItsLogOff) {
  TLogMessage holder(Settings());
  ASSERT_TRUE(holder.IsOpen());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TLogMessage second(Settings());
    second.WriteEntry("", "from the second process");
    // Leaves without running destructors, so the child's copy of `holder` adds no closing entry to
    // the file. Exit code 0 means that the second log stayed off.
    _exit(second.IsOpen() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path_), "");
}

TEST_F(LogFileTest, MissingFolderLeavesTheLogOff) {
  TLogMessage log(TLogSettings{1, tmp_.File("missing/koruclient.log")});
  EXPECT_FALSE(log.IsOpen());
}

TEST_F(LogFileTest, RequestsAndAnswersAreWrittenMasked) {
  {
    TLogMessage log(Settings());
    log.LogSoapRequest("Authorise", "<Password>pw</Password>\r\n<PAN>4111111111111111</PAN>");
    log.LogSoapResponse("CreateToken", "<Token>TOKEN-0000-9876</Token>");
    log.LogSoapResponse("Authorise", "");
  }
  // The password always becomes six marks, which hides its length of 2. The 16-digit card number
  // keeps its first 6 and last 2 digits with 8 marks between, and the 15-character token keeps its
  // last 4 after 11 marks. An empty answer still gets its entry.
  EXPECT_EQ(ReadFile(path_),
            Entry("Authorise", "<Password>xxxxxx</Password>\r\n<PAN>411111xxxxxxxx11</PAN>") +
                Entry("CreateToken", "<Token>xxxxxxxxxxx9876</Token>") + Entry("Authorise", "") +
                kCloseEntry);
}

TEST_F(LogFileTest, EntriesFromSeveralThreadsStayWhole) {
  const int kThreads = 4;
  const int kEntries = 200;
  const std::string text(3000, 'a');
  {
    TLogMessage log(Settings());
    std::vector<std::unique_ptr<testing_gw::BoundedThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<testing_gw::BoundedThread>([&, t] {
        for (int i = 0; i < kEntries; ++i) log.WriteEntry(std::to_string(t), text);
      }));
    }
    // All threads must have ended before the block does, because they write through a reference to
    // `log`.
    for (auto& thread : threads) thread->Join();
  }
  const std::string content = ReadFile(path_);
  size_t at = 0;
  int entries = 0;
  // Walks the file entry by entry up to the closing entry. The threads may take turns in any
  // order, but at each position one complete entry must match.
  while (at < content.size() && content.compare(at, kCloseEntry.size(), kCloseEntry) != 0) {
    bool matched = false;
    for (int t = 0; t < kThreads && !matched; ++t) {
      const std::string entry = Entry(std::to_string(t), text);
      if (content.compare(at, entry.size(), entry) == 0) {
        at += entry.size();
        matched = true;
      }
    }
    ASSERT_TRUE(matched) << "mixed entry at byte " << at;
    ++entries;
  }
  // 4 threads with 200 entries each make 800, so a lost entry fails here even if the rest is
  // whole.
  EXPECT_EQ(entries, kThreads * kEntries);
}

}  // namespace
}  // namespace koruclient
