// The task types that work on the database, the variables and the
// sections of the site's answer.
#include "websyncsvc/SynkTaskClasses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kivlib/kivLogs.h"
#include "lib/CsvData.h"
#include "net/Base64.h"
#include "websyncsvc/SyncMain.h"
#include "websyncsvc/tests/support/ProcessFixture.h"

namespace {

using ::testing::HasSubstr;
using websyncsvc_test::ProcessFixture;

// Runs the tasks on answer lines handed to the process directly, without a site. Values in these
// lines are base64, a blank line ends a section, and the effects are read from the database, the
// output, the variables and the log.
class SyncTasksTest : public ProcessFixture {};

// Both helpers insert the text unescaped, so a name or query holding markup characters would
// change the XML.
std::string Section(const std::string& name) { return "<section>" + name + "</section>"; }
std::string Query(const std::string& sql) { return "<query>" + sql + "</query>"; }

TEST_F(SyncTasksTest, VarReadSetsPlainNamesThatLaterSqlUses) {
  // "id" and "name" from the site; "x y" could change the SQL and is skipped.
  ASSERT_TRUE(Run(Task("var_read", "vars", Section("vars")) +
                      Task("sql", "insert", Query("insert into item values (#id#, #name#)")),
                  {"#Section - vars", "name,value", "aWQ=,Nw==", "bmFtZQ==,TydCcmllbg==",
                   "eCB5,MQ==", ""}));
  // The records decode to id = 7, name = O'Brien and "x y" = 1. The site sends the bare name, and
  // the SQL refers to it between # signs.
  EXPECT_TRUE(log_.Has("\t\tSetting #id# = \"7\""));
  EXPECT_TRUE(log_.Contains("Variable name \"x y\" skipped"));
  // Values go in as quoted text with the apostrophe doubled, so the database stores a single one
  // again.
  EXPECT_TRUE(log_.Has("\tExecuting insert into item values ('7', 'O''Brien')"));
  EXPECT_EQ(Rows("select id, name from dorvik.item"), std::vector<std::string>{"7|O'Brien"});
}

TEST_F(SyncTasksTest, VarReadOfNoRecordsOrNoSectionFails) {
  NoMailServer();  // the reports stay to be read
  // The section is there but holds no record, which this task treats as a failure. The next run
  // lacks the section altogether.
  EXPECT_FALSE(Run(Task("var_read", "vars", Section("vars")), {"#Section - vars", "name,value", ""}));
  EXPECT_FALSE(Run(Task("var_read", "vars", Section("vars")), {"#Section - other", "a", "MQ==", ""}));
  EXPECT_TRUE(log_.Contains("Section \"vars\" not found"));
  // A missing section is inconsistent data: both reports hear of it.
  EXPECT_THAT(UnsentErrors(), HasSubstr("WARNING!!! Inconsistent data received.\r\n"));
  EXPECT_THAT(UnsentErrors(), HasSubstr("05 March 2024 - 07:08:09"));
  EXPECT_THAT(UnsentDebug(),
              HasSubstr("Received:\r\n----\r\n#Section - other\r\na\r\nMQ==\r\n\r\n\r\n----"));
}

// Values of the site with line breaks and report words in them: each
// stays on its own log line, visibly escaped, routes nothing into the
// reports, and reaches the database exactly as sent.
TEST_F(SyncTasksTest, SiteValuesCannotForgeLogLinesOrReports) {
  NoMailServer();  // the reports stay to be read
  // Connects the log to the reports. Without it they would stay empty whatever was logged, and the
  // last two checks would prove nothing.
  AddLogProc(RouteLogLine);
  // Holds both a CR LF pair and a lone LF, each followed by a word that could start a report line.
  const std::string forged = "x\r\nERROR: forged\nMAIL: y";
  auto e = [](const std::string& value) { return net::Base64Encode(value); };
  ASSERT_TRUE(Run(Task("var_read", "vars", Section("vars")) + Task("section_check", "check", Section("status")) +
                      Task("sql", "insert", Query("insert into item values (1, #v#)")),
                  {"#Section - vars", "name,value", e("v") + "," + e(forged), "", "#Section - status", "result",
                   e("bad\r\nException"), ""}));
  // Escaping is for the log only: the row keeps the real line breaks, while the logged SQL below
  // shows them as visible characters.
  EXPECT_EQ(Rows("select name from dorvik.item"), std::vector<std::string>{forged});
  EXPECT_TRUE(log_.Has("\t\tSetting #v# = \"x\\r\\nERROR: forged\\nMAIL: y\""));
  EXPECT_TRUE(log_.Has("\tSection contains result \"bad\\r\\nException\""));
  EXPECT_TRUE(log_.Has("\tExecuting insert into item values (1, 'x\\r\\nERROR: forged\\nMAIL: y')"));
  for (const std::string& line : log_.lines()) EXPECT_FALSE(line.starts_with("ERROR: forged")) << line;
  EXPECT_EQ(mails_.ErrorReport(), "");
  EXPECT_EQ(mails_.DebugReport(), "");
}

TEST_F(SyncTasksTest, SqlWithASectionAppendsItsRowsToTheOutput) {
  ASSERT_TRUE(dm_.ExecSql("insert into item values (1, 'Smith')", false));
  TSyncProcBase& process =
      Make(Task("sql", "plain", Section("items") + Query("select id, name from dorvik.item") +
                                    "<plain>1</plain>") +
           Task("sql", "coded", Section("again") + Query("select name from dorvik.item")));
  ASSERT_TRUE(Run());
  // The sections follow the order of the tasks. The first writes Smith as it is because of its
  // plain tag, the second, without the tag, as base64.
  EXPECT_EQ(process.fOutData,
            "#Section - items\r\nid,name\r\n1,Smith\r\n\r\n#Section - again\r\nname\r\nU21pdGg=\r\n\r\n");
  EXPECT_FALSE(Run(Task("sql", "bad", Query("update missing set a=1"))));
  EXPECT_TRUE(log_.Contains("Failed to execute \"update missing set a=1\" !!!"));
}

TEST_F(SyncTasksTest, SectionSqlRunsTheQueryForEveryRecord) {
  // The records decode to (1, a) and (2, empty). An empty last field still counts as a value, so
  // the second record is executed too.
  ASSERT_TRUE(Run(Task("section_sql", "apply",
                       Section("in") + Query("insert into item values (#id#, #name#)")),
                  {"#Section - in", "id,name", "MQ==,YQ==", "Mg==,", ""}));
  // The query is logged with its placeholders, before the values of a record are put in.
  EXPECT_TRUE(log_.Has("\tFound 2 records, executing for every record insert into item values (#id#, #name#)"));
  EXPECT_EQ(Rows("select id, name from dorvik.item order by id"),
            (std::vector<std::string>{"1|a", "2|"}));

  // A failing record stops the task there.
  EXPECT_FALSE(Run(Task("section_sql", "apply", Section("in") + Query("insert into nowhere values (#id#)")),
                   {"#Section - in", "id", "MQ==", ""}));
  // "x" is no valid SQL, so success shows that nothing was executed. Unlike var_read, this task
  // accepts a section without records.
  EXPECT_TRUE(Run(Task("section_sql", "none", Section("in") + Query("x")), {"#Section - in", "id", ""}));
  EXPECT_TRUE(log_.Has("\tNo records"));
}

TEST_F(SyncTasksTest, SectionSqlSectionWritesOneSectionForAllRecords) {
  for (const char* row : {"(1, 'a')", "(1, 'b')", "(3, 'c')"})
    ASSERT_TRUE(dm_.ExecSql(std::string("insert into item values ") + row, false));
  // The output section takes the name of the section read, and the query runs once for each of the
  // ids 1, 2 and 3.
  TSyncProcBase& process = Make(
      Task("section_sql_section", "per id",
           Section("in") + Query("select name from dorvik.item where id = #id# order by name") +
               "<plain>1</plain>"),
      "", {"#Section - in", "id", "MQ==", "Mg==", "Mw==", ""});
  ASSERT_TRUE(Run());
  // Id 1 gives a and b, id 2 gives no row, id 3 gives c. The heading and the column line are
  // written once, not per record.
  EXPECT_EQ(process.fOutData, "#Section - in\r\nname\r\na\r\nb\r\nc\r\n\r\n");
}

TEST_F(SyncTasksTest, SectionCheckOnlyReports) {
  // A valid check section has one column and one record. The third case breaks the first
  // condition, the fourth the second.
  struct Case {
    std::vector<std::string> lines;
    std::string logged;
  } cases[] = {
      {{"#Section - check", "result", "b2s=", ""}, "\tOk"},
      {{"#Section - check", "result", "bm8=", ""}, "\tSection contains result \"no\""},
      {{"#Section - check", "result,more", "b2s=,b2s=", ""}, "\tInvalid section format \"check\""},
      {{"#Section - check", "result", "b2s=", "b2s=", ""}, "\tInvalid section format \"check\""},
  };
  for (const Case& c : cases) {
    // The last two cases expect the same line, so without clearing the fourth would pass on what
    // the third had logged.
    log_.Clear();
    EXPECT_TRUE(Run(Task("section_check", "check", Section("check")), c.lines));
    EXPECT_TRUE(log_.Has(c.logged)) << log_.text();
  }
  // A bad result or format is only logged, but a missing section fails the process.
  EXPECT_FALSE(Run(Task("section_check", "check", Section("check")), {"#Section - other", "a", ""}));
}

TEST_F(SyncTasksTest, VarSetSetsExactlyItsParams) {
  // The tag names become the variable names and their texts the values.
  TSyncProcBase& process = Make(Task("var_set", "set", "<params><a>1</a><b>two</b></params>"));
  ASSERT_TRUE(Run());
  EXPECT_EQ(process.fVars.Count(), 3);  // with db_username
  EXPECT_EQ(process.fVars.GetValue("a"), "1");
  EXPECT_EQ(process.fVars.GetValue("b"), "two");
}

TEST_F(SyncTasksTest, ClearEmptiesWhatItsParamsSwitchOn) {
  // An empty tag leaves its side alone, while a text such as "1" or "yes" clears it. The last case
  // has no params at all and gives the line checked after the loop.
  struct Case {
    std::string params;
    bool in_cleared;
    bool out_cleared;
  } cases[] = {
      {"<params><in></in><out></out></params>", false, false},
      {"<params><in>1</in><out></out></params>", true, false},
      {"<params><in></in><out>yes</out></params>", false, true},
      {"", false, false},
  };
  for (const Case& c : cases) {
    TSyncProcBase& process = Make(Task("clear", "clear", c.params), "", {"#Section - in"});
    // Filled by hand, so that both sides hold something before the run and an empty one afterwards
    // means it was cleared.
    process.fOutData += "#Section - out";
    ASSERT_TRUE(Run());
    EXPECT_EQ(process.fInLines.Count() == 0, c.in_cleared) << c.params;
    EXPECT_EQ(process.fOutData.empty(), c.out_cleared) << c.params;
  }
  EXPECT_TRUE(log_.Has("\tNo parameters specified"));
}

TEST_F(SyncTasksTest, TransactionTaskFails) {
  // An unknown type would make no task and leave the process successful, so this failure comes
  // from the task itself.
  EXPECT_FALSE(Run(Task("transaction", "t")));
}

}  // namespace
