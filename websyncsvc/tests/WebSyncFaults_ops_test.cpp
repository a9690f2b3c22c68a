// What an operator meets when a service cannot start as configured, with
// the real program under the service manager: an options file broken after
// installation, and a second service whose display name or pipe name the
// first one holds.
#include "websyncsvc/tests/WebSyncServiceFixture.h"

#include "lib/tests/OptionsXml.h"
#include "platform/named_pipe.h"

namespace {

using sync_e2e::kPipe;
using sync_e2e::kService;
using sync_e2e::WebSyncEndToEnd;
using testing_gw::ReadFile;
using testing_gw::RunProcess;

// The text of every file in `folder`.
std::string FilesText(const std::string& folder) {
  std::string text;
  if (!std::filesystem::exists(folder)) return text;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    text += ReadFile(entry.path().string());
  return text;
}

TEST_F(WebSyncEndToEnd, OptionsBrokenAfterInstallingLeaveTheReasonInTheLogBesideTheProgram) {
  // A copy of the program in a folder of its own: its default log is
  // beside it.
  std::filesystem::create_directory(files_.File("bin"));
  program_ = files_.File("bin/websyncsvc");
  std::filesystem::copy_file(Bin("websyncsvc"), program_);
  const auto installed = RunProcess({program_, "-i", files_.File("websyncsvc.xml")});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  installed_ = true;

  testing_gw::WriteFile(files_.File("websyncsvc.xml"), "<websyncsvc><params><service>");
  const auto started = RunProcess({Bin("scmtool"), "start", kService});
  EXPECT_EQ(started.exit_code, 1) << started.out << started.err;
  EXPECT_NE(started.err.find("(1067)"), std::string::npos) << started.err;
  EXPECT_NE(started.err.find("exited with status 3"), std::string::npos) << started.err;
  const std::string reason = "Failed to load options from \"" + files_.File("websyncsvc.xml") +
                             "\" exiting application: XML parse error: ";
  EXPECT_NE(ReadFile(files_.File("bin/websyncsvc.log")).find(reason), std::string::npos)
      << ReadFile(files_.File("bin/websyncsvc.log"));

  WriteOptions();  // so that the fixture can remove the service
}

TEST_F(WebSyncEndToEnd, ASecondServiceOnATakenDisplayNameOrPipeSaysWhich) {
  InstallAndStart();
  const std::string first = ReadFile(files_.File("websyncsvc.xml"));
  std::string second = lib_test::Replaced(first, std::string("<name>") + kService + "</name>",
                                           std::string("<name>") + kService + "2</name>");
  second = lib_test::Replaced(second, files_.File("logs/sync.log"), files_.File("second/sync.log"));
  const std::string options = files_.File("second.xml");
  testing_gw::WriteFile(options, second);

  // The same display name.
  auto installed = RunProcess({program_, "-i", options});
  EXPECT_EQ(installed.out, "Installing service... Failed!!!\n");
  EXPECT_EQ(installed.exit_code, 1);
  EXPECT_NE(installed.err.find("(1078)"), std::string::npos) << installed.err;

  // Another display name, the same pipe: it runs, without a pipe.
  testing_gw::WriteFile(options, lib_test::Replaced(second, "<title>Sync end to end</title>",
                                                     "<title>Second sync</title>"));
  installed = RunProcess({program_, "-i", options});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  struct Remove {
    std::string program, options, scmtool;
    ~Remove() {
      RunProcess({scmtool, "stop", std::string(kService) + "2"});
      RunProcess({program, "-u", options});
    }
  } remove{program_, options, Bin("scmtool")};
  const auto started = RunProcess({Bin("scmtool"), "start", std::string(kService) + "2"});
  ASSERT_EQ(started.exit_code, 0) << started.out << started.err;

  const std::string error = "ERROR: Control pipe \"" + std::string(kPipe) + "\" (socket \"" +
                            plat::PipeSocketPath(PipePath(".", kPipe)) +
                            "\") not created: Requested PIPE exists already. The service runs "
                            "without it.";
  EXPECT_TRUE(testing_gw::Eventually(
      [&] { return FilesText(files_.File("second")).find(error) != std::string::npos; },
      "the second service's error line"))
      << FilesText(files_.File("second"));
  const auto query = RunProcess({Bin("scmtool"), "query", std::string(kService) + "2"});
  EXPECT_NE(query.out.find("STATE: 4 RUNNING"), std::string::npos) << query.out;
  // The pipe still belongs to the first service.
  EXPECT_TRUE(Pipe("status").starts_with("Sync process: Not active"));
  StopService();
}

}  // namespace
