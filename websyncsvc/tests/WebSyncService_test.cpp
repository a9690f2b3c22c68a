// websyncsvc end to end: the program installed and started through the
// service manager, one run triggered through its control pipe, against a
// loopback site, an SMTP sink and a database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "lib/SectionText.h"
#include "net/QuotedPrintable.h"
#include "websyncsvc/tests/WebSyncServiceFixture.h"

namespace sync_e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_gw::HttpTestReply;
using testing_gw::HttpTestRequest;

// Accounts and jobs go up (accounts plain, jobs base64, two form fields);
// the answer's sections set the jobs' web references, the mail recipients,
// the user messages and a variable, which a last query writes with the
// variable set before the upload.
const char kUploadProcess[] = R"(<process><name>up</name><tasks>
 <task><type>comment</type><name>accounts and jobs go up</name></task>
 <task><type>var_set</type><name>who</name><params><_who_>O'Brien</_who_></params></task>
 <task><type>sql</type><name>accounts</name><section>accounts</section><plain>1</plain>
  <query>select account_id, name from dorvik.account order by account_id</query></task>
 <task><type>sql</type><name>jobs</name><section>jobs</section>
  <query>select job_id, pickup from dorvik.job order by job_id</query></task>
 <task><type>web</type><name>post</name><params><action>upload</action><api_key>k3y</api_key></params></task>
 <task><type>section_check</type><name>check</name><section>status</section></task>
 <task><type>section_sql</type><name>refs</name><section>job_refs</section>
  <query>update dorvik.job set web_ref = #web_ref# where job_id = #job_id#</query></task>
 <task><type>opt_email</type><name>recipients</name><section>emails</section></task>
 <task><type>section_sql</type><name>messages</name><section>messages</section>
  <query>insert into dorvik.sync_log_data (mask, msg) values (#mask#, #msg#)</query></task>
 <task><type>var_read</type><name>vars</name><section>vars</section></task>
 <task><type>sql</type><name>note</name>
  <query>insert into dorvik.note (who, site_time) values (_who_, #site_time#)</query></task>
</tasks></process>
)";

const char kUserMessage[] =
    "Job 1 is online###account_id=1,account_name=Ann+Smith,msg_code=booked,dorvik_id=1,ref_num=W-1";

// The site's answer to the upload; `without` names a section left out.
std::string UploadAnswer(const std::string& without = "") {
  std::string answer;
  auto add = [&](const std::string& name, const std::vector<std::string>& columns,
                 const std::vector<TSectionRow>& rows) {
    if (name != without) answer += SectionText(name, columns, rows, true);
  };
  add("status", {"result"}, {{"ok"}});
  add("job_refs", {"job_id", "web_ref"}, {{"1", "W-1"}, {"2", "W-2"}});
  add("emails", {"msg_type", "account_id", "email"}, {{"a", "0", "user@example.test"}});
  add("messages", {"mask", "msg"}, {{"e", kUserMessage}});
  add("vars", {"name", "value"}, {{"site_time", "2026-12-18 10:00"}});
  return answer;
}

// The multipart body the gateway must post for the upload, with the
// boundary that its Content-Type names.
std::string ExpectedUploadBody(const std::string& boundary) {
  const std::string sections =
      SectionText("accounts", {"account_id", "name"}, {{"1", "Ann Smith"}, {"2", "Bruno, Jr"}}, false) +
      SectionText("jobs", {"job_id", "pickup"}, {{"1", "Central Station"}, {"2", "Airport \"T2\""}}, true);
  const std::string b = "--" + boundary + "\r\n";
  return b + "content-disposition: form-data; name=\"action\"\r\n\r\nupload\r\n" + b +
         "content-disposition: form-data; name=\"api_key\"\r\n\r\nk3y\r\n" + b +
         "content-disposition: form-data; name=\"sections\"; filename=\"data.txt\"\r\n\r\n" + sections +
         "\r\n--" + boundary + "--\r\n";
}

class WebSyncRun : public WebSyncEndToEnd {
 public:
  WebSyncRun() {
    Sql("insert into account values (1, 'Ann Smith'); insert into account values (2, 'Bruno, Jr');"
        "insert into job values (1, 'Central Station', null); insert into job values (2, 'Airport \"T2\"', null)");
  }
  // The upload process, and `answer` for every POST.
  void AnswerUpload(const std::string& answer) {
    WriteSyncConfig(kUploadProcess);
    site_.SetScript([answer](const HttpTestRequest&) { return HttpTestReply::Answer(200, answer); });
  }
  void UseDatabase(const std::string& file) {
    settings_.db_file = file;
    WriteOptions();
  }
  void StopSmtp() { smtp_.Stop(); }
  using WebSyncEndToEnd::WriteSyncConfigText;
  std::string File(const std::string& name) const { return files_.File(name); }
};

TEST_F(WebSyncRun, UploadAndAnswerAppliedRowByRowWithMailsDumpsAndPipeReplies) {
  WriteSyncConfig(kUploadProcess);
  // The site holds its answer until the test has asked the pipe during the run.
  // Shared, so that a script still waiting when the test ends finds it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  site_.SetScript([release](const HttpTestRequest&) {
    testing_gw::Eventually([&] { return release->load(); }, "the test's release");
    return HttpTestReply::Answer(200, UploadAnswer());
  });
  InstallAndStart();
  EXPECT_EQ(Pipe("status"), "Sync process: Not active, Last execution: \r\nMode: Manual");
  EXPECT_EQ(Pipe("version"), "Version 2.0.0.0");

  ASSERT_EQ(Pipe("start sync"), "Starting sync process");
  ASSERT_TRUE(site_.WaitForRequests(1, kRunLimit));
  EXPECT_EQ(Pipe("status"), "Sync process: Running   , Last execution: \r\nMode: Manual");
  EXPECT_EQ(Pipe("start sync"), "Sync process currently running\r\nPlease try again a bit later");
  *release = true;
  ASSERT_TRUE(testing_gw::Eventually([&] { return Logged("Synchronization finished Success") == 1; },
                                     "the run's end", kRunLimit))
      << Log();
  ASSERT_TRUE(testing_gw::Eventually([&] { return Pipe("status").starts_with("Sync process: Not active"); },
                                     "the status after the run"));
  EXPECT_THAT(Pipe("status"), ::testing::MatchesRegex(
                                  "Sync process: Not active, Last execution: Success "
                                  "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\r\nMode: Manual"));

  // What the site received: one POST of the exact multipart body.
  const auto requests = site_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/sync.php");
  const std::string type = requests[0].Header("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/form-data, boundary=")) << type;
  EXPECT_EQ(requests[0].body, ExpectedUploadBody(type.substr(type.find('=') + 1)));

  // The answer applied row by row, the messages taken and deleted, the
  // variables substituted as quoted literals.
  EXPECT_THAT(Rows("select job_id, pickup, web_ref from dorvik.job order by job_id"),
              ElementsAre("1|Central Station|W-1", "2|Airport \"T2\"|W-2"));
  EXPECT_THAT(Rows("select count(*) from dorvik.sync_log_data"), ElementsAre("0"));
  EXPECT_THAT(Rows("select who, site_time from dorvik.note"), ElementsAre("O'Brien|2026-12-18 10:00"));
  EXPECT_EQ(Logged("Ok"), 1u);
  EXPECT_EQ(Logged("Setting #site_time# = \"2026-12-18 10:00\""), 1u);
  EXPECT_EQ(Logged(std::string("[         e] ") + kUserMessage), 1u);

  // The user mail, built from the template for the recipient the site named.
  ASSERT_TRUE(smtp_.WaitForSessions(1));
  const auto sessions = smtp_.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  ASSERT_EQ(sessions[0].mails.size(), 1u);
  const testing_gw::SmtpSinkMail& mail = sessions[0].mails[0];
  EXPECT_EQ(mail.from, "gw@example.test");
  EXPECT_THAT(mail.rcpts, ElementsAre("user@example.test"));
  EXPECT_THAT(mail.data, HasSubstr("Subject: Job 1 is online as W-1\r\n"));
  const size_t body = mail.data.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(net::QuotedPrintableDecode(mail.data.substr(body + 4)),
            std::string("Dear Ann Smith, see W-1. Gateway\r\n\r\n\r\n[         e] ") + kUserMessage + "\r\n");

  // The dumps: what went up (the key masked there, never on the wire),
  // what came back, formatted copies, the mail.
  const auto uploads = Dumps("_upl.txt");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_THAT(uploads[0].second, Not(HasSubstr("k3y")));
  EXPECT_THAT(uploads[0].second, HasSubstr("#Section - jobs\r\n"));
  const auto answers = Dumps("_dnl.txt");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].second, UploadAnswer());
  EXPECT_THAT(Dumps("_dnl.fmt.txt"), ::testing::SizeIs(1));
  const auto mails = Dumps("_EMAIL.txt");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_THAT(mails[0].second, HasSubstr("To: user@example.test\r\nSubject: Job 1 is online as W-1\r\n"));

  StopService();
  EXPECT_EQ(Logged("TSyncEngine.Destroy"), 1u);
}

// The site answers 500: the process fails, its transaction rolls back, the
// reports are mailed, the next process does not start, the next run is
// scheduled.
TEST_F(WebSyncRun, SiteErrorRollsBackMailsTheReportsAndEndsTheRun) {
  settings_.manual = false;
  WriteOptions();
  WriteSyncConfig(R"(<process><name>first</name><tasks>
 <task><type>sql</type><name>mark</name><query>insert into dorvik.note (who) values ('first')</query></task>
 <task><type>web</type><name>post</name></task>
</tasks></process>
<process><name>second</name><tasks><task><type>comment</type><name>never</name></task></tasks></process>
)");
  site_.SetScript([](const HttpTestRequest&) { return HttpTestReply::Answer(500, "broken"); });
  InstallAndStart();
  RunOnce("Failure");

  EXPECT_EQ(Logged("http error (Invalid HTTP status code 500, expected 200)"), 1u) << Log();
  EXPECT_EQ(Logged("Rollbacking transaction"), 1u);
  EXPECT_EQ(Logged("Process \"first\" done Failure"), 2u);
  EXPECT_EQ(Logged("Process failed - aborting..."), 1u);
  EXPECT_EQ(Logged("Process \"second\" Starting"), 0u);
  EXPECT_EQ(Logged("Scheduling sync process delay = 60000 ms"), 1u);
  EXPECT_THAT(Rows("select count(*) from dorvik.note"), ElementsAre("0"));

  ASSERT_TRUE(smtp_.WaitForSessions(1));
  std::string error_report, debug_report;
  for (const auto& session : smtp_.Sessions()) {
    for (const auto& mail : session.mails) {
      if (mail.data.find("Subject: Error report (Gateway)") != std::string::npos) error_report = mail.data;
      if (mail.data.find("Subject: Debug report (Gateway)") != std::string::npos) debug_report = mail.data;
    }
  }
  EXPECT_THAT(error_report, HasSubstr("WARNING!!! Inconsistent data received."));
  EXPECT_THAT(debug_report, HasSubstr("Rollbacking transaction in process first"));
  StopService();
}

// Faults: the run ends with its log lines, nothing hangs, the service
// still answers and stops cleanly.
struct FaultCase {
  const char* name;
  std::function<void(WebSyncRun&)> arrange;
  const char* outcome;
  std::vector<std::string> parts;  // of the log
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class WebSyncFault : public WebSyncRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WebSyncFault, IsLoggedAndTheRunEnds) {
  GetParam().arrange(*this);
  InstallAndStart();
  RunOnce(GetParam().outcome);
  const std::string log = Log();
  for (const std::string& part : GetParam().parts) EXPECT_THAT(log, HasSubstr(part));
  EXPECT_EQ(Pipe("version"), "Version 2.0.0.0");
  StopService();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WebSyncFault,
    ::testing::Values(
        FaultCase{"ConfigurationDoesNotParse",
                  [](WebSyncRun& t) { t.WriteSyncConfigText("<sync><processes><process>"); },
                  "Failure",
                  {"ERROR: Failed to process sync config file Exception \"EXmlParseError\""}},
        FaultCase{"SectionMissingInTheAnswer",
                  [](WebSyncRun& t) { t.AnswerUpload(UploadAnswer("job_refs")); },
                  "Failure",
                  {"Exception \"ESectionNotFound\" (Section \"job_refs\" not found)",
                   "Aborting process (task done)", "Rollbacking transaction"}},
        FaultCase{"DatabaseCannotBeOpened",
                  [](WebSyncRun& t) {
                    t.AnswerUpload(UploadAnswer());
                    t.UseDatabase(t.File("missing/dorvik.db"));
                  },
                  "Failure",
                  {"ERROR: Unable to open DB"}},
        FaultCase{"SmtpDown",
                  [](WebSyncRun& t) {
                    t.AnswerUpload(UploadAnswer());
                    t.StopSmtp();
                  },
                  "Success",
                  {"Sending emails finished Failure", "Commiting transaction"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sync_e2e
