// websyncsvc end to end when mailing goes wrong: a mail server that is down
// across a restart, and a service stopped or killed in the middle of a long
// mail phase. The user mails of the consumed message rows are all delivered
// in the end; at most the one mail in flight when the service ended goes
// twice.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "lib/SectionText.h"
#include "websyncsvc/tests/WebSyncServiceFixture.h"

namespace sync_e2e {
namespace {

using ::testing::HasSubstr;
using testing_gw::HttpTestReply;
using testing_gw::HttpTestRequest;

// The site names the recipient; the end of the process mails the rows of
// dorvik.sync_log_data with the template "booked".
const char kMailProcess[] = R"(<process><name>mail</name><tasks>
 <task><type>web</type><name>recipients</name><params><action>emails</action></params></task>
 <task><type>opt_email</type><name>recipients</name><section>emails</section></task>
</tasks></process>
)";

class WebSyncMailFault : public WebSyncEndToEnd {
 protected:
  WebSyncMailFault() {
    WriteSyncConfig(kMailProcess);
    const std::string answer = SectionText("emails", {"msg_type", "account_id", "email"},
                                           {{"a", "0", "user@example.test"}}, true);
    site_.SetScript([answer](const HttpTestRequest&) { return HttpTestReply::Answer(200, answer); });
  }

  // Message rows 1 to `count`, each made into the mail "Job N is online as W-N".
  void AddMessages(int count) {
    std::string sql;
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      sql += (sql.empty() ? "" : ";") + std::string("insert into dorvik.sync_log_data values ('e', 'Job ") +
             n + "###account_id=1,account_name=Ann,msg_code=booked,dorvik_id=" + n + ",ref_num=W-" + n + "')";
    }
    Sql(sql);
  }

  // How often the mail of each message row reached the server.
  std::map<int, int> UserMailsReceived() const {
    std::map<int, int> received;
    for (const auto& session : smtp_.Sessions())
      for (const auto& mail : session.mails) {
        int job = 0;
        const size_t at = mail.data.find("\r\nSubject: Job ");
        if (at != std::string::npos && std::sscanf(mail.data.c_str() + at, "\r\nSubject: Job %d is online", &job) == 1)
          ++received[job];
      }
    return received;
  }
  // Every one of `count` rows mailed, none more than once beyond
  // `duplicates_allowed` in all.
  void ExpectEveryMailOnce(int count, int duplicates_allowed) {
    ASSERT_TRUE(testing_gw::Eventually([&] { return static_cast<int>(UserMailsReceived().size()) == count; },
                                       "every row's mail at the server"))
        << Log();
    int duplicates = 0;
    for (const auto& [job, times] : UserMailsReceived()) {
      EXPECT_TRUE(job >= 1 && job <= count) << job;
      duplicates += times - 1;
    }
    EXPECT_LE(duplicates, duplicates_allowed);
    EXPECT_TRUE(std::filesystem::is_empty(Outbox())) << Log();
  }

  std::string Outbox() const { return files_.File("logs/sync.log.outbox"); }

  // Starts the installed service again and waits for its pipe.
  void StartAgain() {
    const auto started = testing_gw::RunProcess({Bin("scmtool"), "start", kService});
    ASSERT_EQ(started.exit_code, 0) << started.out << started.err << Log();
    running_ = true;
    ASSERT_TRUE(testing_gw::Eventually([&] { return Pipe("status").starts_with("Sync process"); }, "the pipe"));
  }

  // Ends the service without a word: SIGKILL to its process.
  void KillService() {
    const auto query = testing_gw::RunProcess({Bin("scmtool"), "query", kService});
    unsigned pid = 0;
    const size_t at = query.out.find("PID: ");
    ASSERT_NE(at, std::string::npos) << query.out;
    ASSERT_EQ(std::sscanf(query.out.c_str() + at, "PID: %u", &pid), 1);
    ASSERT_GT(pid, 0u);
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(testing_gw::Eventually(
        [&] {
          return testing_gw::RunProcess({Bin("scmtool"), "query", kService}).out.find("STATE: 1 STOPPED") !=
                 std::string::npos;
        },
        "the service manager sees the process gone"));
    running_ = false;
  }
};

// The mails of a run whose mail server is down wait in the outbox while
// their rows are consumed; after a restart the next run sends them, and says
// so.
TEST_F(WebSyncMailFault, MailServerDownWithARestartLosesNothing) {
  constexpr int kRows = 5;
  AddMessages(kRows);
  {
    testing_gw::SmtpSink down;
    settings_.smtp_port = down.PortText();
  }
  WriteOptions();
  InstallAndStart();
  RunOnce("Success");
  EXPECT_THAT(Rows("select count(*) from dorvik.sync_log_data"), ::testing::ElementsAre("0"));
  EXPECT_GE(Logged("Sending emails finished Failure"), 1u) << Log();
  EXPECT_FALSE(std::filesystem::is_empty(Outbox()));
  StopService();
  EXPECT_TRUE(smtp_.Sessions().empty());

  settings_.smtp_port = smtp_.PortText();
  WriteOptions();
  StartAgain();
  RunOnce("Success");
  EXPECT_THAT(Log(), HasSubstr(" mails of earlier runs waiting"));
  ExpectEveryMailOnce(kRows, 0);
  StopService();
}

// A long mail phase that the service leaves in the middle: a stop is
// answered at once between two mails, a kill ends it anywhere. The rest
// waits in the outbox and goes with the next run after the restart.
struct MailPhaseEnd {
  const char* name;
  std::function<void(WebSyncMailFault&)> end;
};

void PrintTo(const MailPhaseEnd& c, std::ostream* os) { *os << c.name; }

class WebSyncMailPhaseEnd : public WebSyncMailFault, public ::testing::WithParamInterface<MailPhaseEnd> {
 public:
  void Stop() {
    const auto start = std::chrono::steady_clock::now();
    StopService();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_THAT(Log(), HasSubstr("Sending emails stopped: "));
  }
  void Kill() { KillService(); }

  static constexpr int kRows = 200;
};

TEST_P(WebSyncMailPhaseEnd, SendsTheRestAfterTheRestart) {
  AddMessages(kRows);
  smtp_.SetDataReplyDelay(std::chrono::milliseconds(50));
  InstallAndStart();
  ASSERT_EQ(Pipe("start sync"), "Starting sync process");
  ASSERT_TRUE(testing_gw::Eventually([&] { return smtp_.MailsAccepted() >= 3; }, "the mail phase", kRunLimit))
      << Log();
  GetParam().end(*this);
  EXPECT_LT(smtp_.MailsAccepted(), static_cast<size_t>(kRows));

  smtp_.SetDataReplyDelay(std::chrono::milliseconds(0));
  StartAgain();
  RunOnce("Success");
  ExpectEveryMailOnce(kRows, 1);
  StopService();
}

INSTANTIATE_TEST_SUITE_P(Ends, WebSyncMailPhaseEnd,
                         ::testing::Values(MailPhaseEnd{"Stop", [](WebSyncMailFault& t) {
                                                          static_cast<WebSyncMailPhaseEnd&>(t).Stop();
                                                        }},
                                           MailPhaseEnd{"KillMinus9", [](WebSyncMailFault& t) {
                                                          static_cast<WebSyncMailPhaseEnd&>(t).Kill();
                                                        }}),
                         [](const ::testing::TestParamInfo<MailPhaseEnd>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sync_e2e
