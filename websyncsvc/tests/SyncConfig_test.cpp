/*
 * Checks how the synchronisation XML becomes a list of processes with their tasks, and how a load
 * that fails is reported. ParseSyncConfig is tested on text in memory, LoadSyncConfig on files in
 * a temporary folder. A load returns false and logs the exception instead of letting it out, and
 * it leaves the caller's list at its old size. Relative names are looked up beside the program, so
 * those tests set the program path for the time of the load.
 */
#include "websyncsvc/SyncConfig.h"

#include <fstream>

#include <gtest/gtest.h>

#include "kivlib/tests/support/LogCapture.h"
#include "platform/process_args.h"
#include "testing/TempDir.h"

namespace {

// Holds the odd inputs on purpose: white space around the SQL, a repeated parameter name, a
// foreign element among the emails and a process with an empty task list.
const char* const kConfig = R"(<?xml version="1.0"?>
<sync>
  <processes>
    <process>
      <name>orders</name>
      <initsql>
        set option x = 1;	</initsql>
      <tasks>
        <task><type>sql</type><name>read "new"</name><section>out</section>
          <query>select * from t where id = #id#</query><plain>1</plain></task>
        <task><type>none</type></task>
        <task type="ignored"><type>web</type><name>post</name><plain>0</plain>
          <params><action>sync</action><user>me</user><action>again</action></params></task>
        <task><type>kesto_alerts</type><emails><email>a@x.test</email><other>no</other><email>b@x.test</email></emails></task>
      </tasks>
    </process>
    <process><name>empty</name><initsql>   </initsql><tasks/></process>
  </processes>
</sync>)";

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(SyncConfigTest, ReadsProcessesAndTasksInOrder) {
  std::vector<TSyncProcConfig> processes = ParseSyncConfig(kConfig);
  ASSERT_EQ(processes.size(), 2u);
  const TSyncProcConfig& orders = processes[0];
  EXPECT_EQ(orders.Name, "orders");
  EXPECT_EQ(orders.InitSql, "set option x = 1;");
  ASSERT_EQ(orders.Tasks.size(), 4u);  // "none" is the factory's to skip

  const TSyncTaskConfig& sql = orders.Tasks[0];
  EXPECT_EQ(sql.Type, "sql");
  EXPECT_EQ(sql.Name, "read \"new\"");
  EXPECT_EQ(sql.Section, "out");
  EXPECT_EQ(sql.Query, "select * from t where id = #id#");
  // Encode is the reverse of "plain": only "1" turns it off, while "0" or no element leaves it on.
  EXPECT_FALSE(sql.Encode);
  EXPECT_FALSE(sql.HasParams);
  EXPECT_FALSE(sql.HasEmails);

  EXPECT_EQ(orders.Tasks[1].Type, "none");
  EXPECT_TRUE(orders.Tasks[1].Encode);  // no "plain"

  const TSyncTaskConfig& web = orders.Tasks[2];
  EXPECT_TRUE(web.Encode);  // "plain" other than "1"
  EXPECT_TRUE(web.HasParams);
  using Pair = std::pair<std::string, std::string>;
  // Pairs in file order, not a map: the second "action" must survive beside the first.
  EXPECT_EQ(web.Params, (std::vector<Pair>{{"action", "sync"}, {"user", "me"}, {"action", "again"}}));

  EXPECT_TRUE(orders.Tasks[3].HasEmails);
  EXPECT_EQ(orders.Tasks[3].Emails, (std::vector<std::string>{"a@x.test", "b@x.test"}));

  // SQL of blanks only is trimmed to nothing. The empty tasks element of this process is accepted,
  // whereas a process with no such element fails the whole load.
  EXPECT_EQ(processes[1].InitSql, "");
  EXPECT_TRUE(processes[1].Tasks.empty());
}

TEST(SyncConfigTest, ConfigurationsThatDoNotLoad) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty file", "", "\"ESyncConfigError\" (Empty sync config)"},
      {"no processes", "<sync><process/></sync>",
       "\"ESyncConfigError\" (Element \"processes\" not found)"},
      {"a process without tasks",
       "<sync><processes><process><name>a</name><tasks/></process>"
       "<process><name>b</name></process></processes></sync>",
       "\"ESyncConfigError\" (Element \"tasks\" not found)"},
      {"not well-formed", "<sync><processes></sync>", "\"EXmlParseError\""},
  };
  testing_gw::TempDir dir;
  const std::string path = dir.File("sync.xml");
  for (const Case& c : cases) {
    WriteFile(path, c.text);
    testing_gw::LogCapture log;
    // Starts with one entry, so that a failed load which cleared the list or appended to it would
    // show. The case without tasks matters most, as its first process is good and only the second
    // fails.
    std::vector<TSyncProcConfig> processes(1);
    EXPECT_FALSE(LoadSyncConfig(path, processes)) << c.what;
    EXPECT_EQ(processes.size(), 1u) << c.what;
    EXPECT_TRUE(log.Has("Loading config from " + path)) << c.what;
    EXPECT_TRUE(log.Contains("ERROR: Failed to process sync config file Exception " + c.error))
        << c.what << "\n"
        << log.text();
  }
}

TEST(SyncConfigTest, MissingFileIsAnError) {
  testing_gw::TempDir dir;
  plat::SetProgramPath(dir.File("websyncsvc"));
  testing_gw::LogCapture log;
  std::vector<TSyncProcConfig> processes;
  EXPECT_FALSE(LoadSyncConfig("no-such-sync.xml", processes));
  // The program path is global to the test binary, so it is reset right after the load, before a
  // check can end the test.
  plat::SetProgramPath("");
  EXPECT_TRUE(log.Has("Loading config from " + dir.File("no-such-sync.xml"))) << log.text();
  EXPECT_TRUE(log.Contains("ERROR: Failed to process sync config file Exception")) << log.text();
}

TEST(SyncConfigTest, RelativeNameFoundBesideTheProgram) {
  testing_gw::TempDir dir;
  WriteFile(dir.File("sync.xml"), kConfig);
  plat::SetProgramPath(dir.File("websyncsvc"));
  testing_gw::LogCapture log;
  std::vector<TSyncProcConfig> processes;
  const bool loaded = LoadSyncConfig("sync.xml", processes);
  plat::SetProgramPath("");
  EXPECT_TRUE(loaded) << log.text();
  EXPECT_EQ(processes.size(), 2u);
  EXPECT_TRUE(log.Has("Loading config from " + dir.File("sync.xml")));
}

}  // namespace
