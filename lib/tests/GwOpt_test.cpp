/*
 * Loads options from XML text and compares three results: the summary line written to the log, the
 * values kept in the fields, and the outcome of a failed load. Load parses the text and passes on
 * its params element, while a log capture created beforehand collects the lines, so a test can
 * address the summary by its position. The inputs are text edits of two base documents, one per
 * program, so the searched fragments must match the spelling there exactly.
 */
#include "lib/GwOpt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kivlib/tests/support/LogCapture.h"
#include "lib/XmlText.h"
#include "lib/tests/OptionsXml.h"
#include "testing/ParamName.h"

namespace {

using lib_test::kCardPayOptions;
using lib_test::kWebSyncOptions;
using lib_test::Replaced;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The parsed document dies on return, so its nodes are valid only while LoadFromXml runs. A root
// without a params child hands over pugixml's null node.
bool Load(TGwOpt& options, const std::string& xml) {
  pugi::xml_document document;
  LoadXmlText(document, xml);
  return options.LoadFromXml(document.document_element().child("params"));
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
    ++n;
  return n;
}

TEST(GwOpt, FirstLoadLogsTheWholeSummaryWithoutMarks) {
  // The capture has to exist before the load, or the lines would be missed.
  testing_gw::LogCapture log;
  TGwOpt options(TGwProgram::WebSync);
  ASSERT_TRUE(Load(options, kWebSyncOptions));
  const std::string summary =
      "Service name: \"GwSync\", Service title: \"Gateway sync\", Service description: \"Keeps "
      "the site in step\", DB database: \"dorvik\", DB file: \"dorvik.db\", DB server: "
      "\"dbsrv\", DB user: \"dba\", DB pass: \"********\", DB version: \"8\", DB transactions: "
      "\"ON\", DB on error: \"fix.cmd\", Website: \"http://127.0.0.1:8080/\", Web connect timeout: "
      "\"30\", Web stall timeout: \"300\", Pipe name: "
      "\"GwPipe\", Manual mode: \"OFF\", Sync interval: \"60000\", Sync config file: "
      "\"sync.xml\", Log file: \"logs\\ws.log\", Dump dir: \"dumps\", Dump date format "
      "preffix: \"\", Mail Host: \"127.0.0.1\", Mail Port: \"2525\", Mail AuthType: \"0\", "
      "Mail User: \"mailer\", Mail Pass: \"********\", Mail HELO: \"gw01\", Mail Trace: "
      "\"ON\", Mail FROM: \"gw@example.test\", Mail Name: \"Sync GW\", Mail Reply-To: "
      "\"ops@example.test\", Mail alert addresses: \"a1@example.test,a2@example.test\", Mail "
      "debug addresses: \"d1@example.test\"";
  // The full list fixes the positions: the summary is the third line, which is why other tests
  // read index 2 of the log after a first load.
  EXPECT_THAT(log.lines(), ElementsAre("Setting sys options", "\tSetting options for the first time",
                                       "\t" + summary, "Setting sys options Success"));
  EXPECT_FALSE(options.FirstLoad);
  // Masking concerns the log alone; the field holds the real password.
  EXPECT_EQ(options.DbPass, "s3cretDb");
  EXPECT_EQ(options.SyncInterval, 60000);
  EXPECT_TRUE(options.DbTransactions);
  EXPECT_EQ(options.MailAlertAddrs, "a1@example.test,a2@example.test");
  // 30 and 300 are also the values used in place of an invalid timeout, as SecondsZero and
  // SecondsEmpty below show.
  EXPECT_EQ(options.WebConnectTimeout, 30);
  EXPECT_EQ(options.WebStallTimeout, 300);
}

TEST(GwOpt, ReloadMarksOnlyTheChangedEntries) {
  testing_gw::LogCapture log;
  TGwOpt options(TGwProgram::WebSync);
  ASSERT_TRUE(Load(options, kWebSyncOptions));
  // Drops the four lines of the first load, so the indexes below count from the reload.
  log.Clear();

  // The closing "<" in the searched text ties the match to the whole value, so 600001 would not
  // match.
  std::string changed = Replaced(kWebSyncOptions, "<interval>60000<", "<interval>90000<");
  changed = Replaced(changed, "<pass>s3cretDb<", "<pass>n3wDbPass<");
  ASSERT_TRUE(Load(options, changed));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "\t!!CHANGED!!");
  // The blank after the three asterisks matters: a masked secret ends in a quote, so its asterisks
  // are not counted. The two marks are the interval and the password.
  EXPECT_EQ(Count(lines[2], "*** "), 2u);
  EXPECT_THAT(lines[2], HasSubstr(", *** Sync interval: \"90000\", "));
  // The changed secret is marked but still masked.
  EXPECT_THAT(lines[2], HasSubstr(", *** DB pass: \"********\", "));
  // The new password has nine characters and the old one eight, yet both show as eight asterisks,
  // so the mask does not give away the length.
  EXPECT_THAT(log.text(), Not(HasSubstr("n3wDbPass")));
  EXPECT_EQ(lines[3], "Setting sys options Success");

  // A reload is compared with the load just before it, not with the first one, so the same text
  // again carries no marks.
  log.Clear();
  ASSERT_TRUE(Load(options, changed));
  EXPECT_THAT(log.text(), Not(HasSubstr("*** ")));
  EXPECT_THAT(log.text(), Not(HasSubstr("!!CHANGED!!")));
}

// One section to drop, with the entry that must come last in the summary and the expected failure
// text.
struct MissingSectionCase {
  std::string name;
  TGwProgram program;
  std::string from;  // the section's opening tag, renamed to drop it
  std::string summary_ends_with;
  std::string load_failure;
};

// GoogleTest finds this by argument-dependent lookup and prints the tag for a failing case instead
// of the struct's raw bytes.
void PrintTo(const MissingSectionCase& c, std::ostream* os) { *os << c.from; }

class GwOptMissingSection : public ::testing::TestWithParam<MissingSectionCase> {};

TEST_P(GwOptMissingSection, FailsAfterTheSummaryOfWhatWasRead) {
  const MissingSectionCase& c = GetParam();
  const std::string base = c.program == TGwProgram::WebSync ? kWebSyncOptions : kCardPayOptions;
  // Strips the angle brackets: "<service>" has 9 characters, so 7 are taken from position 1,
  // giving "service".
  std::string tag = c.from.substr(1, c.from.size() - 2);
  // Opening and closing tags are both renamed, so the XML stays well formed and the load fails
  // over the section, not over the parsing.
  std::string xml = Replaced(base, c.from, "<x" + tag + ">");
  xml = Replaced(xml, "</" + tag + ">", "</x" + tag + ">");

  testing_gw::LogCapture log;
  TGwOpt options(c.program);
  EXPECT_FALSE(Load(options, xml));
  const std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Setting sys options Failure");
  // The failure line comes last, with the summary of what was read just before it.
  const std::string summary = lines[lines.size() - 2];
  // The size is compared first because the subtraction is unsigned and would wrap around for a
  // summary shorter than the expected ending.
  EXPECT_TRUE(summary.size() >= c.summary_ends_with.size() &&
              summary.compare(summary.size() - c.summary_ends_with.size(),
                              c.summary_ends_with.size(), c.summary_ends_with) == 0)
      << summary;
  // A failed load does not count as the first one. The same object can then load the full
  // document, which also clears the failure text.
  EXPECT_TRUE(options.FirstLoad);
  EXPECT_EQ(options.LoadFailure, c.load_failure);
  EXPECT_TRUE(Load(options, base));
  EXPECT_EQ(options.LoadFailure, "");
}

// Each ending is the last entry read before the gap. Without the service section nothing was read,
// so only the indent TAB remains. Report and smtp share an ending because no entry is logged
// between entering report and reading smtp. Nested sections are named by their path, as in
// report/smtp.
INSTANTIATE_TEST_SUITE_P(
    Sections, GwOptMissingSection,
    ::testing::Values(
        MissingSectionCase{"Service", TGwProgram::WebSync, "<service>", "\t", "Missing section service"},
        MissingSectionCase{"Db", TGwProgram::WebSync, "<db>", "Service description: \"Keeps the site in step\"", "Missing section db"},
        MissingSectionCase{"Report", TGwProgram::WebSync, "<report>", "Dump date format preffix: \"\"", "Missing section report"},
        MissingSectionCase{"Smtp", TGwProgram::WebSync, "<smtp>", "Dump date format preffix: \"\"", "Missing section report/smtp"},
        MissingSectionCase{"Alert", TGwProgram::WebSync, "<alert>", "Mail Reply-To: \"ops@example.test\"", "Missing section report/alert"},
        MissingSectionCase{"Debug", TGwProgram::WebSync, "<debug>", "Mail alert addresses: \"a1@example.test,a2@example.test\"", "Missing section report/debug"},
        MissingSectionCase{"MerrowOfCardPay", TGwProgram::CardPay, "<merrow>", "DB on error: \"\"", "Missing section merrow"}),
    testing_gw::ParamName());

// Which sections are required depends on the program: the same gap makes CardPay fail in the
// MerrowOfCardPay case.
TEST(GwOpt, WebSyncIgnoresAMissingMerrowSection) {
  TGwOpt options(TGwProgram::WebSync);
  EXPECT_TRUE(Load(options, kWebSyncOptions));  // has no merrow section
}

TEST(GwOpt, CardPayReadsItsOwnTable) {
  testing_gw::LogCapture log;
  TGwOpt options(TGwProgram::CardPay);
  ASSERT_TRUE(Load(options, kCardPayOptions));
  // at() throws if the log is too short, where an index would read out of bounds.
  const std::string summary = log.lines().at(2);
  EXPECT_THAT(summary, HasSubstr("DB transactions: \"OFF\", DB CC Key: \"********\", DB on error: "
                                 "\"\", Merrow server: \"https://127.0.0.1:9443/\", Merrow user: "
                                 "\"mu\", Merrow pass: \"********\", Merrow PSPID: \"PSP1\", Pipe "
                                 "name: \"CardPipe\", Manual mode: \"ON\", Sync interval: "
                                 "\"256\", Log file: \"card.log\""));
  EXPECT_THAT(summary, Not(HasSubstr("Website")));
  EXPECT_THAT(summary, Not(HasSubstr("Sync config file")));
  // An empty secret shows empty, not as a mask.
  EXPECT_THAT(summary, HasSubstr("Mail Pass: \"\""));
  EXPECT_THAT(summary, HasSubstr("Mail debug addresses: \"\""));
  // Searches all captured lines, not just the summary, for the plain secrets.
  EXPECT_THAT(log.text(), Not(HasSubstr("K3yCard")));
  EXPECT_THAT(log.text(), Not(HasSubstr("MerrowPw")));
  EXPECT_EQ(options.DbCcKey, "K3yCard");
  EXPECT_TRUE(options.EmailTemplates.empty());
}

// A text edit of the WebSync document and the summary entry it must lead to.
struct ValueCase {
  std::string name;
  std::string from;
  std::string to;
  std::string entry;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.to; }

class GwOptValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(GwOptValues, ShowsTheReadValue) {
  testing_gw::LogCapture log;
  TGwOpt options(TGwProgram::WebSync);
  // The load must succeed even for an invalid value: the reader falls back to a default and says
  // so in the summary.
  ASSERT_TRUE(Load(options, Replaced(kWebSyncOptions, GetParam().from, GetParam().to)));
  EXPECT_THAT(log.lines().at(2), HasSubstr(GetParam().entry));
}

// Numbers may have leading blanks and a sign, and "$" starts a hex number: $1F is 1 * 16 + 15 =
// 31. A trailing letter, an empty text or a number too large for 32 bits gives the default. A
// timeout of 0 is refused as well. The inserted timeout elements repeat "<pipe>" because the
// replacement consumes it.
INSTANTIATE_TEST_SUITE_P(
    Types, GwOptValues,
    ::testing::Values(
        ValueCase{"BoolUpperCaseIsOff", "<manual>0<", "<manual>TRUE<", "Manual mode: \"OFF\""},
        ValueCase{"BoolTrue", "<manual>0<", "<manual>true<", "Manual mode: \"ON\""},
        ValueCase{"BoolOne", "<manual>0<", "<manual>1<", "Manual mode: \"ON\""},
        ValueCase{"BoolWithBlankIsOff", "<manual>0<", "<manual> on<", "Manual mode: \"OFF\""},
        ValueCase{"BoolMissingIsOff", "<manual>0</manual>", "", "Manual mode: \"OFF\""},
        ValueCase{"IntEmpty", "<interval>60000<", "<interval><", "Sync interval: \"Invalid value \"\" DEFAULT \"0\" used\""},
        ValueCase{"IntTrailingLetter", "<interval>60000<", "<interval>12a<", "Sync interval: \"Invalid value \"12a\" DEFAULT \"0\" used\""},
        ValueCase{"IntOverflow", "<interval>60000<", "<interval>99999999999<", "Sync interval: \"Invalid value \"99999999999\" DEFAULT \"0\" used\""},
        ValueCase{"IntLeadingBlanksAndSign", "<interval>60000<", "<interval>  -5<", "Sync interval: \"-5\""},
        ValueCase{"IntDollarHex", "<interval>60000<", "<interval>$1F<", "Sync interval: \"31\""},
        ValueCase{"TextKeepsBlanks", "<pipe>GwPipe<", "<pipe> Gw Pipe <", "Pipe name: \" Gw Pipe \""},
        ValueCase{"TextFromCdata", "<pipe>GwPipe<", "<pipe><![CDATA[a<b]]><", "Pipe name: \"a<b\""},
        ValueCase{"SecondsSet", "<pipe>", "<web_stall_timeout> 2</web_stall_timeout><pipe>", "Web stall timeout: \"2\""},
        ValueCase{"SecondsZero", "<pipe>", "<web_connect_timeout>0</web_connect_timeout><pipe>",
                  "Web connect timeout: \"Invalid value \"0\" DEFAULT \"30\" used\""},
        ValueCase{"SecondsEmpty", "<pipe>", "<web_stall_timeout/><pipe>",
                  "Web stall timeout: \"Invalid value \"\" DEFAULT \"300\" used\""},
        ValueCase{"ListEmpty", "<debug><email>d1@example.test</email></debug>", "<debug/>", "Mail debug addresses: \"\""}),
    testing_gw::ParamName());

TEST(GwOpt, TemplatesAreKeptWhenTheSectionIsMissing) {
  TGwOpt options(TGwProgram::WebSync);
  ASSERT_TRUE(Load(options, kWebSyncOptions));
  ASSERT_EQ(options.EmailTemplates.size(), 3u);

  // Start values that no template holds, so a lookup that wrote nothing would show.
  std::string subject = "unchanged";
  std::string body = "unchanged";
  ASSERT_TRUE(options.FindTemplate("welcome", subject, body));
  EXPECT_EQ(subject, "Welcome #account_name#");  // the first of two
  // Names match by exact case, and an empty name finds nothing. A failed lookup leaves the earlier
  // subject in place.
  EXPECT_FALSE(options.FindTemplate("Welcome", subject, body));
  EXPECT_FALSE(options.FindTemplate("", subject, body));
  EXPECT_EQ(subject, "Welcome #account_name#");

  const size_t from = std::string(kWebSyncOptions).find("<email_template>");
  // 17 is the length of "</email_template>", so the erased range includes the closing tag.
  const size_t to = std::string(kWebSyncOptions).find("</email_template>") + 17;
  std::string without = kWebSyncOptions;
  without.erase(from, to - from);
  ASSERT_TRUE(Load(options, without));
  EXPECT_EQ(options.EmailTemplates.size(), 3u);

  // An empty section, unlike a missing one, is taken as given and clears the three templates.
  ASSERT_TRUE(Load(options, Replaced(without, "</report>", "<email_template/></report>")));
  EXPECT_TRUE(options.EmailTemplates.empty());
}

}  // namespace
