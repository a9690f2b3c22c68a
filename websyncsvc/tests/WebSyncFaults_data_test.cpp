// websyncsvc end to end against a site that answers badly: the program
// under the service manager, one run through its control pipe. Each fault
// fails the run with a clear log line, rolls the process back (the
// database as before), schedules the next run, mails the reports and
// leaves in the dumps what the site sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "lib/SectionText.h"
#include "net/QuotedPrintable.h"
#include "websyncsvc/tests/WebSyncServiceFixture.h"

namespace sync_e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_gw::HttpTestReply;
using testing_gw::HttpTestRequest;

// A row goes in, the post, then the answer's references applied.
const char kProcess[] = R"(<process><name>refs</name><tasks>
 <task><type>sql</type><name>mark</name><query>insert into dorvik.note (who) values ('run')</query></task>
 <task><type>web</type><name>post</name></task>
 <task><type>section_sql</type><name>refs</name><section>job_refs</section>
  <query>update dorvik.job set web_ref = #web_ref# where job_id = #job_id#</query></task>
</tasks></process>
)";

// The answer a sound site gives.
const std::string kAnswer = SectionText("job_refs", {"job_id", "web_ref"}, {{"1", "W-1"}, {"2", "W-2"}}, true);

// A record whose value holds NUL bytes: "V0VC" alone would read "WEB".
const std::string kNulAnswer =
    "#Section - job_refs\r\njob_id,web_ref\r\nMQ==,Vy0x\r\nMg==,V0VC" + std::string(2, '\0') + "LTEy\r\n\r\n";

struct FaultRow {
  const char* name;
  HttpTestReply reply;
  std::string stall_seconds;  // the option web_stall_timeout; "" leaves it out
  std::string line;           // the log line (or part of it) that says what failed
  std::string arrived;        // what the answer's dump holds
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class WebSyncDataFault : public WebSyncEndToEnd, public ::testing::WithParamInterface<FaultRow> {
 protected:
  WebSyncDataFault() {
    settings_.manual = false;  // so that the end of the run schedules the next
    settings_.web_stall_timeout = GetParam().stall_seconds;
    WriteOptions();
    WriteSyncConfig(kProcess);
    Sql("insert into job values (1, 'Central Station', null); insert into job values (2, 'Airport', null)");
  }
  // The text of the one mail whose subject is `subject`.
  std::string Mail(const std::string& subject) {
    for (const auto& session : smtp_.Sessions())
      for (const auto& mail : session.mails)
        if (mail.data.find("Subject: " + subject + "\r\n") != std::string::npos)
          return net::QuotedPrintableDecode(mail.data);
    return "";
  }
};

TEST_P(WebSyncDataFault, FailsTheRunAndRollsBackKeepingWhatArrived) {
  const FaultRow& row = GetParam();
  site_.SetScript([reply = row.reply](const HttpTestRequest&) { return reply; });
  InstallAndStart();
  RunOnce("Failure");

  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr(row.line));
  EXPECT_THAT(log, HasSubstr("Received " + std::to_string(row.arrived.size()) + " bytes"));
  EXPECT_EQ(Logged("Rollbacking transaction"), 1u) << log;
  EXPECT_EQ(Logged("Scheduling sync process delay = 60000 ms"), 1u) << log;
  EXPECT_THAT(Rows("select count(*) from dorvik.note"), ElementsAre("0"));
  EXPECT_THAT(Rows("select job_id, web_ref from dorvik.job order by job_id"), ElementsAre("1|", "2|"));
  // Outside data never writes a raw NUL into the log.
  EXPECT_EQ(log.find('\0'), std::string::npos);

  const auto answers = Dumps("_dnl.txt");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].second, row.arrived);
  ASSERT_TRUE(smtp_.WaitForSessions(1));
  EXPECT_THAT(Mail("Debug report (Gateway)"), HasSubstr(row.line));
  StopService();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WebSyncDataFault,
    ::testing::Values(
        FaultRow{"Site500", HttpTestReply::Answer(500, "broken"), "",
                 "ESyncClientError\" (Invalid HTTP status code 500, expected 200)", "broken"},
        // The stall time-out of the options ends the wait, and is named.
        FaultRow{"Silent", HttpTestReply::Silence(), "1",
                 "ESyncClientError\" (Transfer stalled: less than 1 byte/s for 1 s (POST http://127.0.0.1:", ""},
        // 200, then the connection closes mid-body: what came is dumped, not applied.
        FaultRow{"Cut", HttpTestReply::CloseMidBody(200, kAnswer, 40), "",
                 "ESyncClientError\" (transfer closed with " + std::to_string(kAnswer.size() - 40) + " bytes remaining",
                 kAnswer.substr(0, 40)},
        FaultRow{"Garbage", HttpTestReply::Answer(200, "<html>\x01\xff</html>"), "",
                 "ESectionNotFound\" (Section \"job_refs\" not found)", "<html>\x01\xff</html>"},
        // The first record is applied, the second fails: both roll back.
        FaultRow{"Nul", HttpTestReply::Answer(200, kNulAnswer), "",
                 "EAbort\" (Section \"job_refs\": record 1 holds a NUL byte)", kNulAnswer}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sync_e2e
