/*
 * Runs TLog against a temporary file with the clocks fixed, so that whole files can be compared
 * byte for byte with lines built by Line(). The listeners are free functions that record what they
 * are given in globals, which SetUp empties before each test. Some tests log while a file is open;
 * others log while none is, where lines are either dropped or buffered until a file can be opened.
 */
#include "kivlib/kivLogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kivlib/LogRedirect.h"
#include "platform/last_error.h"
#include "testing/FixedClocks.h"
#include "testing/TempDir.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"

namespace {

using testing_gw::ReadFile;
using testing_gw::TempDir;

// The fixed clock stands at 07:08:09.500, so the stamp must cut the half second off, not round it
// up to 10.
const char kStamp[] = "2024-03-05 07:08:09";

std::vector<std::string> g_seen;
std::vector<std::string> g_own;
// Both lists grow together, so the same index in each belongs to the same logged line.
void Listener(const std::string& line, const std::string& own) {
  g_seen.push_back(line);
  g_own.push_back(own);
}
// The prefix shows in `g_seen` which listener was called, and in what order.
void OtherListener(const std::string& line, const std::string&) { g_seen.push_back("other:" + line); }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_own.clear();
    file = dir.File("app.log");
  }

  // Opens `log` on `file` without the start lines.
  void OpenOn(TLog& log) {
    log.SetLogFileName(file);
    ASSERT_TRUE(log.IsOpen());
  }
  // The tabs of the indent stand after the " - ", so they are passed in with the message.
  std::string Line(const std::string& tabs_and_msg) {
    return std::string(kStamp) + " - " + tabs_and_msg + "\r\n";
  }

  testing_gw::FixedClocks clocks{vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(7, 8, 9, 500)};
  TempDir dir;
  std::string file;
};

// A step up counts from the next line on, a step down already for its own line. "step" is written
// at depth 0, "inside" and the empty line at 1, and "step finished" is back at 0.
TEST_F(LogTest, IndentStepsGiveExactBytes) {
  TLog log;
  OpenOn(log);
  log.Log("step", +1);
  log.Log("inside");
  log.Log("", 0);
  log.Log("step finished", -1);
  log.Log("after");
  EXPECT_EQ(ReadFile(file), Line("step") + Line("\tinside") + Line("\t") +
                                Line("step finished") + Line("after"));
  EXPECT_EQ(log.Indent(), 0);
}

// The two filtered calls each ask for +1. Had they counted, "visible" would begin with two tabs.
TEST_F(LogTest, FilteredLevelsWriteNothingAndKeepTheIndent) {
  TLog log;
  OpenOn(log);
  log.AddLogProc(Listener);
  log.Log("trace", +1, 6);   // level 6 is off by default
  log.Log("too high", +1, 8);
  log.Log("visible", 0, 5);
  log.LogLevels = 127;
  log.Log("trace now", 0, 6);
  EXPECT_EQ(ReadFile(file), Line("visible") + Line("trace now"));
  EXPECT_EQ(log.Indent(), 0);
  EXPECT_EQ(g_seen.size(), 2u);
}

// At depth 0 a step of -1 would leave the indent below zero. The call raises before the file or
// the listener gets the line, and the depth stays 0 for the next one.
TEST_F(LogTest, BadIdentRaisesOnceThenRecovers) {
  TLog log;
  OpenOn(log);
  log.AddLogProc(Listener);
  try {
    log.Log("unbalanced", -1);
    FAIL() << "no exception";
  } catch (const vcl::ERangeError& e) {
    EXPECT_STREQ(e.what(), "Bad ident (-1)");
    EXPECT_STREQ(e.ClassName(), "ERangeError");
  }
  log.Log("next");
  EXPECT_EQ(ReadFile(file), Line("next"));
  EXPECT_EQ(g_seen, std::vector<std::string>{std::string(kStamp) + " - next"});
}

TEST_F(LogTest, ExceptionAndLastErrorTexts) {
  TLog log;
  OpenOn(log);
  // The percent sign checks that the exception's text is not taken as a format string. With no
  // text in front, the line begins with a blank.
  log.LogException(vcl::EConvertError("bad 100% value"));
  log.LogExceptionFmt(vcl::Exception("boom"), "Step %s failed:", {"x"});
  // An exception from outside the vcl classes is logged under the class name "Exception".
  log.LogExceptionFmt(std::runtime_error("std"), "", {});
  // The last error belongs to the thread and may be left over from earlier calls, so it is set
  // before each line that reports it.
  plat::SetLastError(0);
  log.LogLastError("Nothing wrong");
  plat::SetLastError(plat::ERROR_ACCESS_DENIED);
  log.LogLastErrorFmt("Open %s", {"f"});
  EXPECT_EQ(ReadFile(file),
            Line(" Exception \"EConvertError\" (bad 100% value)") +
                Line("Step x failed: Exception \"Exception\" (boom)") +
                Line(" Exception \"Exception\" (std)") +
                Line("Nothing wrong LastError \"\"") +
                Line("Open f LastError \"Access is denied. (5)\""));
}

// Outside data is written on the line it came with, its control
// characters visible; listeners also get the line without it.
TEST_F(LogTest, OutsideDataNeverStartsALineNorCountsAsOwnText) {
  // `own` holds one \x1A for each outside piece, even an empty one, so two pieces side by side
  // give two. In the case cut by "%.3s" the opening mark takes one of the three characters, which
  // leaves "ab" and loses the closing mark.
  const struct {
    std::string message;
    std::string written;
    std::string own;
  } cases[] = {
      {"v=" + OutsideData("a\r\n2024-01-01 00:00:00 - ERROR: x"), "v=a\\r\\n2024-01-01 00:00:00 - ERROR: x",
       "v=\x1A"},
      {OutsideData(std::string("tab\tnul\0del\x7f\x1b", 13)) + " end", "tab\tnul\\x00del\\x7F\\x1B end",
       "\x1A end"},
      // A value holding the marks cannot end its piece early.
      {"[" + OutsideData("\x1F ERROR: \x1E") + "]", "[\\x1F ERROR: \\x1E]", "[\x1A]"},
      {OutsideData("M\xC3\xBCller") + OutsideData(""), "M\xC3\xBCller", "\x1A\x1A"},
      // A piece cut short by a precision runs to the end of the message.
      {vcl::Format("%.3s|", {OutsideData("abc")}) + " rest", "ab| rest", "\x1A"},
      {"plain text", "plain text", "plain text"},
  };
  TLog log;
  OpenOn(log);
  log.AddLogProc(Listener);
  std::string want;
  for (const auto& c : cases) {
    log.Log(c.message);
    want += Line(c.written);
    EXPECT_EQ(g_seen.back(), std::string(kStamp) + " - " + c.written);
    EXPECT_EQ(g_own.back(), std::string(kStamp) + " - " + c.own);
  }
  // The exception's text is treated as outside data without being wrapped by the caller, while the
  // text in front of it stays the log's own.
  log.LogExceptionFmt(vcl::Exception("bad\r\nERROR: value"), "Step %s failed:", {"x"});
  want += Line("Step x failed: Exception \"Exception\" (bad\\r\\nERROR: value)");
  EXPECT_EQ(g_own.back(), std::string(kStamp) + " - Step x failed: Exception \"Exception\" (\x1A)");
  EXPECT_EQ(ReadFile(file), want);
}

TEST_F(LogTest, ListenersGetLinesWithoutLineEndOnceEach) {
  TLog log;
  OpenOn(log);
  log.AddLogProc(Listener);
  log.AddLogProc(OtherListener);
  // Added a second time on purpose: the expected list still has this listener once per line, at
  // its first place.
  log.AddLogProc(Listener);
  log.Log("a", +1);
  log.Log("b", -1);
  // The closing line is logged at the outer depth.
  const std::string a = std::string(kStamp) + " - a", b = std::string(kStamp) + " - b";
  const std::vector<std::string> want = {a, "other:" + a, b, "other:" + b};
  EXPECT_EQ(g_seen, want);
}

// At depth 0 a step of -5 would raise if it were looked at, so the quiet return shows that the
// call stops before that check.
TEST_F(LogTest, WithoutBufferingNothingHappensWhileClosed) {
  TLog log;
  log.AddLogProc(Listener);
  log.Log("lost", -5);  // not even the indent is looked at
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(log.Indent(), 0);
}

TEST_F(LogTest, RedirectBuffersStartLinesUntilTheFileIsNamed) {
  testing_gw::WriteFile(file, "old content\r\n");
  TLog log;
  // Has to come before Start, which would otherwise open the file it names after the program.
  ApplyLogRedirect(log.Switches);
  log.Start(dir.File("prog"));
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.LogFileName(), dir.File("prog.log"));
  log.Log("early");
  // Naming the file writes the buffered lines after its old content, in the order they were
  // logged, and "late" then follows directly.
  log.SetLogFileName(file);
  log.Log("late");
  EXPECT_EQ(ReadFile(file), "old content\r\n" + Line("") + Line("Starting... ") + Line("") +
                                Line("early") + Line("late"));
  log.Finish();
  const std::string tail = Line("") + Line("Exiting...") + Line("");
  const std::string content = ReadFile(file);
  // Without this check a shorter file would make the start position below wrap around to a huge
  // number.
  ASSERT_GE(content.size(), tail.size());
  EXPECT_EQ(content.substr(content.size() - tail.size()), tail);
  EXPECT_EQ(log.LogFileName(), "");
}

TEST_F(LogTest, NewFileIsPrivateToOwnerAndGroup) {
  TLog log;
  OpenOn(log);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Looks only at the bits for other users; the owner's and the group's are left open.
  EXPECT_EQ(st.st_mode & 0007, 0u);
}

TEST_F(LogTest, SameNameDoesNothingEvenWhenClosed) {
  TLog log;
  log.Switches.LogFileEnabled = false;
  log.Start(dir.File("prog"));
  // Start has already set this very name, so the call changes nothing. Only OpenLogFile opens the
  // file once the switch is on.
  log.SetLogFileName(dir.File("prog.log"));
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(log.CloseLogFile());
  log.Switches.LogFileEnabled = true;
  EXPECT_TRUE(log.OpenLogFile());
  EXPECT_TRUE(log.CloseLogFile());
}

TEST_F(LogTest, UnopenableFileKeepsBufferingIntoTheNextFile) {
  TLog log;
  log.Switches.LogBufferWhileClosed = true;
  // The folder does not exist, so the open fails. The line logged after that must wait in memory
  // for the next name.
  log.SetLogFileName(dir.File("missing-folder/app.log"));
  EXPECT_FALSE(log.IsOpen());
  log.Log("kept");
  log.SetLogFileName(file);
  EXPECT_EQ(ReadFile(file), Line("kept"));
}

TEST_F(LogTest, MemoryBufferIsCappedWithOneMarker) {
  TLog log;
  log.Switches.LogBufferWhileClosed = true;
  const std::string big(64 * 1024, 'x');
  // 80 lines of 64 KiB come to 5 MiB, so that the buffer runs over its limit.
  for (int i = 0; i < 80; ++i) log.Log(big);
  log.SetLogFileName(file);
  const std::string content = ReadFile(file);
  EXPECT_LE(content.size(), TLog::kMaxBufferedBytes + 200);
  // Equal first and last positions mean at most one marker. They are also equal when there is
  // none, which the next check rules out.
  EXPECT_EQ(content.find("log lines dropped"), content.rfind("log lines dropped"));
  EXPECT_NE(content.find("log lines dropped"), std::string::npos);
}

}  // namespace
