// websyncsvc end to end: another writer of the database while a process
// waits for the site. The process has begun its transaction (transactions
// on) and read; until its first write it locks nothing, so the other
// writer commits at once, and the process's own writes still succeed and
// commit when the site answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "lib/SectionText.h"
#include "sadata/SaException.h"
#include "websyncsvc/tests/WebSyncServiceFixture.h"

namespace sync_e2e {
namespace {

using ::testing::ElementsAre;
using testing_gw::HttpTestReply;
using testing_gw::HttpTestRequest;

// Reads the jobs, posts them, then writes: the web references the site
// sends back, and a note.
const char kProcess[] = R"(<process><name>refs</name><tasks>
 <task><type>sql</type><name>jobs</name><section>jobs</section>
  <query>select job_id, pickup from dorvik.job order by job_id</query></task>
 <task><type>web</type><name>post</name><params><action>upload</action></params></task>
 <task><type>section_sql</type><name>refs</name><section>job_refs</section>
  <query>update dorvik.job set web_ref = #web_ref# where job_id = #job_id#</query></task>
 <task><type>sql</type><name>note</name>
  <query>insert into dorvik.note (who) values ('gateway')</query></task>
</tasks></process>
)";

// What the second writer commits: a job and a note.
const char kSecondWrite[] =
    "insert into job (job_id, pickup) values (3, 'Harbour'); insert into note (who) values ('other')";

struct SecondWriter {
  const char* name;
  // Writes kSecondWrite to the database file without waiting for a lock;
  // "" when it committed, else what failed.
  std::function<std::string(const std::string& file)> write;
};

void PrintTo(const SecondWriter& w, std::ostream* os) { *os << w.name; }

std::string ThroughTheClientLibrary(const std::string& file) {
  TdmBase dm;
  dm.ConfigureConnection("sa08", "", testing_gw::kSaPassword, testing_gw::kSaUser, file, "dorvik");
  if (!dm.OpenDb()) return "cannot connect";
  std::string failure;
  try {
    dm.ExecSql("set option blocking = 'off'", true);  // a lock held elsewhere fails at once
    dm.ExecSql(kSecondWrite, true);                    // committed as it succeeds
  } catch (const SaException& e) {
    failure = e.what();
  }
  dm.CloseDb();
  return failure;
}

class WebSyncSecondWriter : public WebSyncEndToEnd, public ::testing::WithParamInterface<SecondWriter> {};

TEST_P(WebSyncSecondWriter, CommitsDuringTheSiteWaitAndTheProcessStillCommits) {
  Sql("insert into job values (1, 'Central Station', null); insert into job values (2, 'Airport', null)");
  WriteSyncConfig(kProcess);
  // Shared, so that a script still waiting when the test ends finds it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  site_.SetScript([release](const HttpTestRequest&) {
    testing_gw::Eventually([&] { return release->load(); }, "the test's release");
    return HttpTestReply::Answer(
        200, SectionText("job_refs", {"job_id", "web_ref"}, {{"1", "W-1"}, {"2", "W-2"}}, true));
  });
  InstallAndStart();
  ASSERT_EQ(Pipe("start sync"), "Starting sync process");
  ASSERT_TRUE(site_.WaitForRequests(1, kRunLimit)) << Log();

  EXPECT_EQ(GetParam().write(settings_.db_file), "") << "the second writer could not write at once";
  *release = true;
  ASSERT_TRUE(testing_gw::Eventually([&] { return Logged("Synchronization finished Success") == 1; },
                                     "the run's success", kRunLimit))
      << Log();
  EXPECT_EQ(Logged("Commiting transaction"), 1u);
  EXPECT_THAT(Rows("select job_id, web_ref from dorvik.job order by job_id"),
              ElementsAre("1|W-1", "2|W-2", "3|"));
  EXPECT_THAT(Rows("select who from dorvik.note order by who"), ElementsAre("gateway", "other"));
  StopService();
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WebSyncSecondWriter,
    ::testing::Values(SecondWriter{"PlainSqlite",
                                   [](const std::string& file) {
                                     return testing_gw::PlainSqliteExec(file, kSecondWrite);
                                   }},
                      SecondWriter{"ClientLibrary", ThroughTheClientLibrary}),
    [](const ::testing::TestParamInfo<SecondWriter>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sync_e2e
