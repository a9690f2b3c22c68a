/*
 * Checks the start of the program from its arguments to its named log, at two levels. The first
 * tests call the functions in this process, with arguments and program path replaced by the
 * fixture; the later ones run the start-up program as a child and judge its output, exit code and
 * files. Both work in a temporary folder where "gw" plays the program's folder. The arguments and
 * the program path belong to the whole process, so the fixture resets them after each test.
 */
#include "lib/AppConsts.h"

#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kivlib/tests/support/LogCapture.h"
#include "lib/tests/OptionsXml.h"
#include "platform/process_args.h"
#include "testing/Process.h"
#include "testing/TempDir.h"
#include "vcl/DateTime.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_gw::ReadFile;
using testing_gw::WriteFile;

// Puts "prog" first, in the place of the program name, so `args` holds just the real arguments.
// The pointers are collected after that insert, because it can move the strings.
void SetArgs(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  plat::SetProcessArgs(static_cast<int>(argv.size()), argv.data());
}

class AppConstsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir_.File("gw").c_str(), 0755), 0);
    // A second folder, apart from the program's, shows which of the two a relative name was
    // resolved against.
    ASSERT_EQ(mkdir(dir_.File("cwd").c_str(), 0755), 0);
    // No file of this name is created here; the path gives the program's folder and the name of
    // the default config file, websyncsvc.xml.
    plat::SetProgramPath(dir_.File("gw/websyncsvc"));
  }
  void TearDown() override {
    plat::SetProgramPath("");
    SetArgs({});
  }
  testing_gw::TempDir dir_;
};

// A relative name is also looked for beside the program. In the third case missing.xml is passed
// over and cfg.xml wins, though other.xml exists too, because it comes earlier.
TEST_F(AppConstsTest, ConfigFileIsTheFirstArgumentNamingAFile) {
  WriteFile(dir_.File("other.xml"), "");
  WriteFile(dir_.File("gw/cfg.xml"), "");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"-i", dir_.File("other.xml")}, dir_.File("other.xml")},
      {{"-i", "cfg.xml"}, dir_.File("gw/cfg.xml")},
      {{"missing.xml", "cfg.xml", dir_.File("other.xml")}, dir_.File("gw/cfg.xml")},
      {{"-u"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SetArgs(c.args);
    EXPECT_EQ(FindConfigFile(), c.expected) << ::testing::PrintToString(c.args);
  }

  testing_gw::LogCapture log;
  // Created only after the cases above: with the default file present, the two that expect ""
  // would find it.
  WriteFile(dir_.File("gw/websyncsvc.xml"), "");
  SetArgs({"-i"});
  EXPECT_EQ(FindConfigFile(), dir_.File("gw/websyncsvc.xml"));
  EXPECT_TRUE(log.Contains("Using default config file " + dir_.File("gw/websyncsvc.xml")));
}

TEST_F(AppConstsTest, RelativeConfigFileIsStoredAbsolute) {
  WriteFile(dir_.File("cwd/here.xml"), "");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(chdir(dir_.File("cwd").c_str()), 0);
  SetArgs({"./here.xml"});
  const std::string found = FindConfigFile();
  // The old folder is restored before the result is compared, so a wrong result does not leave
  // later tests running in "cwd".
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(found, dir_.File("cwd/here.xml"));
}

TEST_F(AppConstsTest, PathOptionsAndDatedLogNames) {
  const std::string gw = dir_.File("gw/");
  EXPECT_EQ(PathBesideProgram("logs\\ws.log"), gw + "logs/ws.log");
  EXPECT_EQ(PathBesideProgram("/var/log/ws.log"), "/var/log/ws.log");
  EXPECT_EQ(PathBesideProgram(""), gw);
  // One minute before midnight: the time of day must not push the name to March 6.
  const vcl::TDateTime day = vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(23, 59, 0, 0);
  EXPECT_EQ(DatedLogFileName(gw + "logs/ws.log", day), gw + "logs/ws_2024_03_05.log");
  // Without a file name the date is simply added to the folder; in the next case only the last
  // extension moves behind the date, so "ws.x" stays together.
  EXPECT_EQ(DatedLogFileName(gw, day), gw + "_2024_03_05");
  EXPECT_EQ(DatedLogFileName("/d/ws.x.log", day), "/d/ws.x_2024_03_05.log");
}

TEST_F(AppConstsTest, LoadOptionsFileFailures) {
  TGwOpt options(TGwProgram::WebSync);
  TDebugDump dumper;
  TEMailUserMessages messages(options, dumper);
  testing_gw::LogCapture log;

  WriteFile(dir_.File("bad.xml"), "<config><params>");
  EXPECT_FALSE(LoadOptionsFile(dir_.File("bad.xml"), options, &messages));
  EXPECT_TRUE(log.Contains(" Exception \"EXmlParseError\" (")) << log.text();
  EXPECT_EQ(messages.DebugReport(), "Failed to read config file\r\n\r\n");

  WriteFile(dir_.File("noparams.xml"), "<config><other/></config>");
  EXPECT_FALSE(LoadOptionsFile(dir_.File("noparams.xml"), options, &messages));
  EXPECT_FALSE(LoadOptionsFile(dir_.File("nothing.xml"), options, &messages));
  WriteFile(dir_.File("good.xml"), lib_test::kWebSyncOptions);
  EXPECT_TRUE(LoadOptionsFile(dir_.File("good.xml"), options, &messages));
  // Still a single entry: the file without params, the absent file and the good one added nothing
  // to the report of the malformed one.
  EXPECT_EQ(messages.DebugReport(), "Failed to read config file\r\n\r\n");
}

// Runs the start-up program standing in <temp>/gw.
class StartupProgramTest : public AppConstsTest {
 protected:
  // The program lies in the build folder but takes its own path from the environment variable, so
  // it looks for its config and writes its logs under the temporary "gw". The variable must stay
  // set until the child has run.
  testing_gw::ProcessResult Run(std::vector<std::string> args) {
    testing_gw::ScopedEnv program("GW_DEMO_PROGRAM_PATH", dir_.File("gw/websyncsvc"));
    args.insert(args.begin(), std::string(GW_BIN_DIR) + "/gw_startup_demo");
    return testing_gw::RunProcess(args, 20000);
  }
};

TEST_F(StartupProgramTest, NoConfigFileEndsTheProgramSayingWhereItWasLookedFor) {
  const testing_gw::ProcessResult r = Run({"-i", "missing.xml"});
  const std::string where = ": no argument names an existing file (as given or in \"" +
                            dir_.File("gw/") + "\"), and \"" + dir_.File("gw/websyncsvc.xml") +
                            "\" does not exist";
  EXPECT_THAT(r.out, HasSubstr("NO config file found" + where + "\n"));
  // Standard error is compared whole, so nothing else may be written there; standard output
  // carries log lines as well and is only searched.
  EXPECT_EQ(r.err, "Exception Exception: Main config file missed" + where + "\n");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.exit_code, -1);
  EXPECT_THAT(r.out, Not(HasSubstr("SvcName=")));
  // A service's standard error goes nowhere: the log beside the program
  // has the reason.
  EXPECT_THAT(ReadFile(dir_.File("gw/websyncsvc.log")), HasSubstr("NO config file found" + where));
}

TEST_F(StartupProgramTest, UnloadableConfigEndsWithExitCode3AndItsReason) {
  // Both tags are renamed, which keeps the text well-formed: the load gets past the parser and
  // fails on the missing section.
  const std::string missing_smtp =
      lib_test::Replaced(lib_test::Replaced(lib_test::kWebSyncOptions, "<smtp>", "<x>"), "</smtp>", "</x>");
  const struct {
    const char* what;
    std::string text;
    std::string reason;
  } cases[] = {
      {"not well-formed", "<config><params><service>",
       "XML parse error: Start-end tags mismatch at offset 24"},
      {"no XML", "options: none", "the file holds no XML element"},
      {"empty", "", "the file is empty or cannot be read"},
      {"no params", "<config><parameters/></config>",
       "the root element <config> has no \"params\" element"},
      {"missing section", missing_smtp, "Missing section report/smtp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed so that the log read below holds the lines of this run alone; in the first case
    // there is none yet, which is no error.
    std::filesystem::remove(dir_.File("gw/websyncsvc.log"));
    WriteFile(dir_.File("gw/broken.xml"), c.text);
    const testing_gw::ProcessResult r = Run({"-i", "broken.xml"});
    EXPECT_EQ(r.exit_code, 3);
    const std::string failed = "Failed to load options from \"" + dir_.File("gw/broken.xml") +
                               "\" exiting application: " + c.reason;
    EXPECT_EQ(r.err, failed + "\n");
    EXPECT_THAT(r.out, HasSubstr(failed + "\n"));
    // The same message ends with CR LF in the log file, but with a bare LF on both output streams.
    EXPECT_THAT(ReadFile(dir_.File("gw/websyncsvc.log")), HasSubstr(failed + "\r\n"));
  }

  WriteFile(dir_.File("gw/broken.xml"), "<config><params><service>");
  testing_gw::ProcessResult r = Run({"broken.xml"});
  EXPECT_THAT(r.out, HasSubstr(" Exception \"EXmlParseError\" ("));
  // This text parses, so no exception is logged; the failure shows up later, when the options are
  // set.
  WriteFile(dir_.File("gw/websyncsvc.xml"), missing_smtp);
  r = Run({});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_THAT(r.out, HasSubstr("Using default config file " + dir_.File("gw/websyncsvc.xml")));
  EXPECT_THAT(r.out, Not(HasSubstr("Exception")));
  EXPECT_THAT(r.out, HasSubstr("Setting sys options Failure\n"));
}

TEST_F(StartupProgramTest, GoodConfigNamesTheDatedLogAndTheDumpFolder) {
  // Placed outside "gw" and passed by its full path, while the log and dump folders are still
  // expected beside the program.
  WriteFile(dir_.File("cfg.xml"), lib_test::kWebSyncOptions);
  const std::string today = vcl::FormatDateTime("yyyy_mm_dd", vcl::Now());
  const testing_gw::ProcessResult r = Run({"-i", dir_.File("cfg.xml")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("SvcName=GwSync\n"));
  EXPECT_THAT(r.out, HasSubstr("SvcStartType=3\n"));
  EXPECT_THAT(r.out, HasSubstr("SvcParams=" + dir_.File("cfg.xml") + "\n"));
  EXPECT_THAT(r.out, HasSubstr("DumpFolder=" + dir_.File("gw/dumps/") + "\n"));
  EXPECT_THAT(r.out, HasSubstr("\n" + dir_.File("gw/dumps") + "\n"));

  const std::string log_file = dir_.File("gw/logs/ws_" + today + ".log");
  EXPECT_THAT(r.out, HasSubstr("LogFileName=" + log_file + "\n"));
  const std::string written = ReadFile(log_file);
  // Lines from before the log was named are in it too.
  EXPECT_THAT(written, HasSubstr("Setting options for the first time"));
  EXPECT_THAT(written, HasSubstr("Setting sys options Success"));
  EXPECT_THAT(written, Not(HasSubstr("s3cretDb")));
  EXPECT_THAT(written, Not(HasSubstr("m4ilPw!")));
  struct stat st;
  ASSERT_EQ(stat(log_file.c_str(), &st), 0);
  // The mask leaves 0037: group read is allowed, other group rights and all rights of others are
  // not. Mode 0640 gives 0 and passes; 0644 gives 4 and fails.
  EXPECT_EQ(st.st_mode & 0077 & ~0040, 0u);
  for (const std::string& folder : {dir_.File("gw/logs"), dir_.File("gw/dumps")}) {
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    // The fixture creates neither folder, so the program made them; 0777 drops the file type bits
    // before the exact comparison.
    EXPECT_EQ(st.st_mode & 0777, 0750u) << folder;
  }
}

TEST_F(StartupProgramTest, CardPayStartsAutomatically) {
  WriteFile(dir_.File("gw/websyncsvc.xml"), lib_test::kCardPayOptions);
  // Set before the run so that the child inherits it. With no arguments the program takes the
  // default config file, and the start type is 2 where the test above gets 3.
  testing_gw::ScopedEnv card("GW_DEMO_CARDPAY", "1");
  const testing_gw::ProcessResult r = Run({});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("SvcName=GwCard\n"));
  EXPECT_THAT(r.out, HasSubstr("SvcStartType=2\n"));
  EXPECT_THAT(r.out, HasSubstr("TEMailUserMessages\n"));
}

}  // namespace
