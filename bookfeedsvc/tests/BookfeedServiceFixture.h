// The real bookfeedsvc program under the service manager: a copy of the
// program (the later build, or the one build_ names) with the example
// mapping beside it (where its log, dumps and
// mail copies go too), a service database, registry and shared-memory
// folder of the test's own, a database file with the example tables, the
// partner on 127.0.0.1 and an SMTP sink. A test arranges the database and
// the partner, starts the service, waits for its cycle and looks at what
// it left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bookfeedsvc/tests/KestoFixture.h"
#include "kivlib/tests/support/LogFileText.h"
#include "testing/Eventually.h"
#include "testing/SharedMemoryRoot.h"

namespace bookfeed_test {

// A cycle takes well under a second; under the sanitizers on a busy
// two-core machine it may take some.
inline constexpr std::chrono::seconds kCycleLimit{60};

class BookfeedServiceTest : public KestoTest {
 protected:
  void SetUp() override {
    KestoTest::SetUp();
    namespace fs = std::filesystem;
    fs::create_directory(tmp_.File("scm"));
    fs::copy_file(Bin(build_), program_, fs::copy_options::overwrite_existing);
    // The service manager runs only programs that nobody else may change.
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    SetString("DBLocation", database_);
    SetString("DBUser", testing_gw::kSaUser);
    SetString("DBPassword", testing_gw::kSaPassword);
    // One cycle in the test's time: the next is an hour away.
    SetDword("ProcessInterval", 3600000);
    dm_.Close();
  }
  void TearDown() override {
    if (running_) testing_gw::RunProcess({Bin("scmtool"), "stop", kService});
    if (installed_) testing_gw::RunProcess({program_, "-u"});
    KestoTest::TearDown();
  }

  static std::string Bin(const std::string& name) { return std::string(GW_BIN_DIR) + "/" + name; }

  // Registers the program with "-i" and starts it.
  void InstallAndStart() {
    const auto installed = testing_gw::RunProcess({program_, "-i"});
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    installed_ = true;
    const auto started = testing_gw::RunProcess({Bin("scmtool"), "start", kService});
    ASSERT_EQ(started.exit_code, 0) << started.out << started.err << Log();
    running_ = true;
  }
  // Waits for the end of the first cycle.
  void WaitForCycle() {
    ASSERT_TRUE(testing_gw::Eventually([&] { return Log().find("TKestoEngine.CMDoSync finished") != std::string::npos; },
                                       "the cycle's end", kCycleLimit))
        << Log();
  }
  // Stops the service: it reports STOPPED, its process ended with code 0.
  void StopService() {
    const auto stopped = testing_gw::RunProcess({Bin("scmtool"), "stop", kService});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.out << stopped.err;
    running_ = false;
    const std::string query = Query();
    EXPECT_NE(query.find("STATE: 1 STOPPED"), std::string::npos) << query;
    EXPECT_NE(query.find("exited with status 0"), std::string::npos) << query;
  }
  std::string Query() { return testing_gw::RunProcess({Bin("scmtool"), "query", kService}).out; }

  // The database, opened for a look.
  std::vector<std::string> Rows(const std::string& sql) {
    TdmBase dm;
    dm.SetParams(database_, "", testing_gw::kSaUser, testing_gw::kSaPassword);
    EXPECT_TRUE(dm.Open());
    std::vector<std::string> rows = RowsOf(dm, sql);
    dm.Close();
    return rows;
  }
  void Sql(const std::string& sql) {
    TdmBase dm;
    dm.SetParams(database_, "", testing_gw::kSaUser, testing_gw::kSaPassword);
    ASSERT_TRUE(dm.Open());
    EXPECT_TRUE(dm.Execute(sql)) << dm.LastError();
    dm.Close();
  }

  // The program's log, each line without its time stamp.
  std::string Log() const {
    return testing_gw::LogFileText(testing_gw::ReadFile(tmp_.File("gw/bookfeedsvc.log")));
  }

  static constexpr char kService[] = "KestoToDorvikGw";
  // The build under test, in the build's bin folder; set before SetUp.
  std::string build_ = "bookfeedsvc";
  const std::string program_ = tmp_.File("gw/bookfeedsvc");
  const std::string database_ = tmp_.File("dorvik.db");
  testing_gw::ScopedEnv scm_root_{"GW_SCM_ROOT", tmp_.File("scm")};
  testing_gw::SharedMemoryRoot shm_root_;
  bool installed_ = false;
  bool running_ = false;
};

}  // namespace bookfeed_test
