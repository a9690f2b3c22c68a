// The real websyncsvc program under the service manager, end to end: a
// temporary service database, registry, pipe folder and shared-memory
// folder (tmpfs); a database file with the tables the tests' configurations use;
// a loopback site that answers by script and an SMTP sink. A test writes
// the synchronisation configuration and the site's answers, starts the
// service, triggers a run through the control pipe and looks at what the
// site received, the database, the mails, the dumps and the log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kivlib/kivPipes.h"
#include "kivlib/tests/support/LogFileText.h"
#include "sadata/dBase.h"
#include "testing/Eventually.h"
#include "testing/HttpTestServer.h"
#include "testing/Process.h"
#include "testing/SaDatabase.h"
#include "testing/SharedMemoryRoot.h"
#include "testing/SmtpSink.h"
#include "testing/TempDir.h"
#include "websyncsvc/tests/SyncEngineFixture.h"
#include "websyncsvc/tests/support/DbRows.h"

namespace sync_e2e {

inline constexpr char kService[] = "GwSyncE2E";
inline constexpr char kPipe[] = "GwSyncE2E";
// A run of the tests' configurations takes well under a second; under the
// sanitizers on a busy two-core machine it may take some.
inline constexpr std::chrono::seconds kRunLimit{40};

// The tables the tests' configurations read and write.
inline constexpr char kTables[] =
    "create table account (account_id integer primary key, name varchar(60));"
    "create table job (job_id integer primary key, pickup varchar(60), web_ref varchar(20));"
    "create table note (who varchar(40), site_time varchar(30));"
    "create table sync_log_data (mask varchar(10), msg varchar(250));"
    "create table sync_kesto_journal (id integer primary key, msg varchar(250), acn varchar(10),"
    " job_id varchar(20), dorvik_id varchar(20), sent integer)";

// The options of the service that the tests change.
struct Settings {
  bool manual = true;
  std::string db_file;    // the database file
  std::string smtp_port;  // the sink's port
  std::string web_stall_timeout;  // seconds; empty: the element is left out
};

class WebSyncEndToEnd : public ::testing::Test {
 protected:
  WebSyncEndToEnd() {
    for (const char* folder : {"scm", "registry", "pipes", "logs"})
      std::filesystem::create_directory(files_.File(folder));
    settings_.db_file = testing_gw::MakeSaDatabase(files_, "dorvik.db");
    settings_.smtp_port = smtp_.PortText();
    sync_test::RegisterClientInstall(files_);
    Sql(kTables);
    WriteOptions();
  }
  ~WebSyncEndToEnd() override {
    if (running_) testing_gw::RunProcess({Bin("scmtool"), "stop", kService});
    if (installed_) testing_gw::RunProcess({program_, "-u", files_.File("websyncsvc.xml")});
    site_.Stop();
  }

  static std::string Bin(const std::string& name) { return std::string(GW_BIN_DIR) + "/" + name; }

  // --- The database, through the client library ---------------------------

  // Runs `sql` (one or more statements); a failure fails the test.
  void Sql(const std::string& sql) {
    TdmBase dm;
    Connect(dm);
    EXPECT_TRUE(dm.ExecSql(sql, false)) << sql;
    dm.CloseDb();
  }
  // The rows of `sql`, each as its values joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    TdmBase dm;
    Connect(dm);
    std::vector<std::string> rows = sync_test::DbRows(dm, sql);
    dm.CloseDb();
    return rows;
  }

  // --- Configuration --------------------------------------------------------

  // The options file from `settings_`: website the test site, transactions
  // on, the interval at its floor, one template "booked".
  void WriteOptions() {
    testing_gw::WriteFile(files_.File("websyncsvc.xml"), R"(<?xml version="1.0"?>
<websyncsvc><params>
 <service><name>)" + std::string(kService) + R"(</name><title>Sync end to end</title><description>d</description></service>
 <db><database>dorvik</database><file>)" + settings_.db_file + R"(</file><server></server><user>)" +
                              testing_gw::kSaUser + "</user><pass>" + testing_gw::kSaPassword +
                              R"(</pass><version>sa08</version><transactions>1</transactions><onerror></onerror></db>
 <website>)" + site_.Url("/") + "</website>" +
                              (settings_.web_stall_timeout.empty()
                                   ? ""
                                   : "<web_stall_timeout>" + settings_.web_stall_timeout + "</web_stall_timeout>") +
                              "<pipe>" + kPipe + "</pipe><manual>" +
                              (settings_.manual ? "1" : "0") + R"(</manual><interval>60000</interval>
 <sync_config>)" + files_.File("sync.xml") + "</sync_config><log_file>" + files_.File("logs/sync.log") +
                              "</log_file><dump_dir>" + files_.File("dumps") + R"(</dump_dir><dump_date_pref></dump_date_pref>
 <report><smtp><host>127.0.0.1</host><port>)" + settings_.smtp_port +
                              R"(</port><auth>0</auth><user></user><pass></pass><helo>gw</helo><trace>0</trace></smtp>
  <mail_from>gw@example.test</mail_from><mail_name>Gateway</mail_name><mail_reply>office@example.test</mail_reply>
  <alert><email>ops@example.test</email></alert><debug><email>dev@example.test</email></debug>
  <email_template><email><type>booked</type><subject>Job #dorvik_ref# is online as #online_ref#</subject>
   <body>Dear #account_name#, see #online_ref#. #name#</body></email></email_template>
 </report>
</params></websyncsvc>
)");
  }
  // The synchronisation configuration of the "process" elements `processes`.
  void WriteSyncConfig(const std::string& processes) {
    WriteSyncConfigText("<?xml version=\"1.0\"?>\n<sync><processes>\n" + processes +
                        "</processes></sync>\n");
  }
  void WriteSyncConfigText(const std::string& text) { testing_gw::WriteFile(files_.File("sync.xml"), text); }

  // --- The service ----------------------------------------------------------

  // Installs the program with "-i <options>", starts it through the service
  // manager and waits until its control pipe answers.
  void InstallAndStart() {
    const auto installed = testing_gw::RunProcess({program_, "-i", files_.File("websyncsvc.xml")});
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    installed_ = true;
    const auto started = testing_gw::RunProcess({Bin("scmtool"), "start", kService});
    ASSERT_EQ(started.exit_code, 0) << started.out << started.err << Log();
    running_ = true;
    ASSERT_TRUE(testing_gw::Eventually([&] { return Call("status", nullptr); }, "the control pipe"));
  }
  // One request over the control pipe; the reply.
  std::string Pipe(const std::string& request) {
    std::string reply;
    EXPECT_TRUE(Call(request, &reply)) << request;
    return reply;
  }
  // "start sync", then waits for the run's end in the log; `outcome`
  // ("Success" or "Failure") must be its outcome.
  void RunOnce(const std::string& outcome) {
    const std::string success = "Synchronization finished Success";
    const std::string failure = "Synchronization finished Failure";
    const size_t runs = Logged(success) + Logged(failure);
    const size_t outcomes = Logged("Synchronization finished " + outcome);
    ASSERT_EQ(Pipe("start sync"), "Starting sync process");
    ASSERT_TRUE(testing_gw::Eventually([&] { return Logged(success) + Logged(failure) > runs; },
                                       "the run's end", kRunLimit))
        << Log();
    EXPECT_EQ(Logged("Synchronization finished " + outcome), outcomes + 1) << Log();
    ASSERT_TRUE(testing_gw::Eventually([&] { return Pipe("status").starts_with("Sync process: Not active"); },
                                       "the run's end in the status"));
  }
  // Stops the service: it reports STOPPED, its process ended with code 0.
  void StopService() {
    const auto stopped = testing_gw::RunProcess({Bin("scmtool"), "stop", kService});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.out << stopped.err;
    running_ = false;
    const auto query = testing_gw::RunProcess({Bin("scmtool"), "query", kService});
    EXPECT_NE(query.out.find("STATE: 1 STOPPED"), std::string::npos) << query.out;
    EXPECT_NE(query.out.find("exited with status 0"), std::string::npos) << query.out;
  }

  // --- What the service left ------------------------------------------------

  // The text of the log files, each line without its date stamp.
  std::string Log() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(files_.File("logs")))
      text += testing_gw::LogFileText(testing_gw::ReadFile(entry.path().string()));
    return text;
  }
  // How many log lines, without their indent, are `line`.
  size_t Logged(const std::string& line) const {
    const std::string log = Log();
    size_t count = 0;
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find('\n', at);
      const size_t text = log.find_first_not_of('\t', at);
      if (text < end && log.compare(text, end - text, line) == 0) ++count;
      at = end + 1;
    }
    return count;
  }
  // The dump files whose names end with `suffix`, in name order, with their
  // content.
  std::vector<std::pair<std::string, std::string>> Dumps(const std::string& suffix) const {
    std::vector<std::pair<std::string, std::string>> found;
    const std::string root = files_.File("dumps");
    if (!std::filesystem::exists(root)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.ends_with(suffix))
        found.emplace_back(name, testing_gw::ReadFile(entry.path().string()));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  testing_gw::TempDir files_;
  testing_gw::ScopedEnv scm_root_{"GW_SCM_ROOT", files_.File("scm")};
  testing_gw::ScopedEnv registry_root_{"GW_REGISTRY_ROOT", files_.File("registry")};
  testing_gw::ScopedEnv pipe_root_{"GW_PIPE_ROOT", files_.File("pipes")};
  testing_gw::SharedMemoryRoot shm_root_;
  testing_gw::HttpTestServer site_;
  testing_gw::SmtpSink smtp_;
  Settings settings_;
  std::string program_ = Bin("websyncsvc");
  bool installed_ = false;
  bool running_ = false;

 private:
  void Connect(TdmBase& dm) {
    dm.ConfigureConnection("sa08", "", testing_gw::kSaPassword, testing_gw::kSaUser, settings_.db_file, "dorvik");
    ASSERT_TRUE(dm.OpenDb());
  }
  bool Call(const std::string& request, std::string* reply) {
    TPipeRecord answer;
    if (!PipeCall(PipePath(".", kPipe), {kPipeKindRequest, request}, 10000, answer)) return false;
    if (reply != nullptr) *reply = answer.Text;
    return true;
  }
};

}  // namespace sync_e2e
