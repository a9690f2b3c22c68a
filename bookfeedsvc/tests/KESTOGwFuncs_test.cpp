// The templates the program carries, their filling, and the copies kept
// beside the program.
#include "bookfeedsvc/KESTOGwFuncs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bookfeedsvc/tests/BookfeedTest.h"
#include "testing/TempDir.h"

namespace bookfeed_test {
namespace {

namespace fs = std::filesystem;

// Loads a template by name and fails the test if it is missing, yet still returns a text so that
// the test can go on. The tests pass such texts to the Fill functions and compare the result with
// literal requests, where line ends and tabs count. A close request goes through two of them in
// turn: FillJobTemplate sets job and action, then FillCloseTemplate sets reason and amounts. Dumps
// and mail copies are written below the program's folder in a temporary directory and read back
// from there.
std::string Template(const std::string& name, bool compact = false) {
  std::string text;
  EXPECT_TRUE(LoadResourceText(name, text, compact)) << name;
  return text;
}

using KestoFuncsTest = BookfeedTest;

TEST_F(KestoFuncsTest, TheTemplatesAreTheRepositoryFilesByteForByte) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(BOOKFEEDSVC_RES_DIR)) {
    const std::string name = entry.path().filename().string();
    // Hidden files in the folder are not templates and must not enter the count.
    if (name[0] == '.') continue;
    EXPECT_EQ(Template(name), testing_gw::ReadFile(entry.path().string())) << name;
    ++count;
  }
  // Keeps the loop from passing on an empty or wrong folder. Adding or removing a template means
  // changing this number.
  EXPECT_EQ(count, 7);
  // What the partner and the database rely on, spot-checked.
  EXPECT_EQ(Template("XML_R_C_J").substr(0, 27), "\t\t<JobDetail>\r\n\t\t\t<JobID>[J");
  const std::string close = Template("XML_R_E");
  EXPECT_EQ(close.substr(close.size() - 17), "\r\n</KESTORequest>");  // no line end after it
  EXPECT_NE(close.find("<Action>[ACTION]</Action>\r\n\r\n\t<OriginalQuote>"), std::string::npos);

  // Given a value beforehand to show that a failed load leaves the caller's text untouched.
  std::string text = "kept";
  EXPECT_FALSE(LoadResourceText("XML_R_Z", text, false));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(log_.Has("ERROR: Failed to load resouce \"XML_R_Z\""));
}

TEST_F(KestoFuncsTest, CompactionHalvesEachRunOfBlanksOnce) {
  // A run of line-end characters, tabs and blanks is not reduced to one blank but to half its
  // length, rounded up. CR LF is two characters and gives one blank, CR LF and a tab are three and
  // give two, CR LF and three tabs are five and give three.
  EXPECT_EQ(Template("SQL_CLOSE_BOOKING_UPDATE", true),
            "UPDATE  dorvik.booking SET  kesto_priced_ind = '%s' WHERE  kesto_job_id = '%s'");
  const std::string select = Template("SQL_CLOSE_BOOKING", true);
  EXPECT_EQ(select.find_first_of("\r\n\t"), std::string::npos);
  // A line end alone gives one blank; with one or two tabs two, with three
  // tabs three.
  EXPECT_EQ(select.substr(0, 20), "SELECT  kesto_job_id");
  EXPECT_NE(select.find("ExtPhone FROM  dorvik.booking WHERE  booking_status_code"), std::string::npos);
  EXPECT_NE(select.find("AND parent_account_id = (  SELECT   lookup_number_value  FROM   dorvik.lookup"),
            std::string::npos);
  // The text is not trimmed: the line end after the closing bracket survives as one blank.
  EXPECT_EQ(select.substr(select.size() - 5), "'  ) ");
}

// The available-jobs request as the partner receives it: every value
// XML-escaped, nothing else touched.
TEST_F(KestoFuncsTest, TheAvailableJobsRequestIsFilledByteForByte) {
  SetString("KestoUserID", "a&b<c>\"d'e");
  // If the values were filled in one after another over the whole text, this would turn into "SUP
  // 1" once the supplier's turn came.
  SetString("KestoPassword", "p[SUPPLIER]w");  // a placeholder inside a value stays text
  SetString("KestoSupplier", "SUP 1");
  // A TDateTime counts days, with the time as a fraction, so date and time are simply added. The
  // first of March makes the order visible: day before month in "01-03-2024".
  const vcl::TDateTime stamp = vcl::EncodeDate(2024, 3, 1) + vcl::EncodeTime(23, 5, 0, 0);
  EXPECT_EQ(FillRequestTemplate(Template("XML_R_A"), "", stamp),
            "<?xml version=\"1.0\"?>\r\n"
            "<KESTORequest>\r\n"
            "\t<UserID>a&amp;b&lt;c&gt;&quot;d&apos;e</UserID>\r\n"
            "\t<Password>p[SUPPLIER]w</Password>\r\n"
            "\t<Supplier>SUP 1</Supplier>\r\n"
            "\t<Request>AvailableJobs</Request>\r\n"
            "\t<DateStamp>01-03-2024 23:05:00</DateStamp>\r\n"
            "</KESTORequest>\r\n");
  // A zero stamp is the zero date; a stamp for a template without its
  // place is logged.
  EXPECT_NE(FillRequestTemplate(Template("XML_R_A"), "", 0).find("<DateStamp>30-12-1899 00:00:00</DateStamp>"),
            std::string::npos);
  // Checked before the next call, which does log that line. Both fillings so far used a template
  // with a place for the stamp, and a zero stamp is no reason to complain either.
  EXPECT_FALSE(log_.Contains("DateStamp specified"));
  const std::string head = FillRequestTemplate(Template("XML_R_C_S"), "T<1>", stamp);
  EXPECT_NE(head.find("<TransCode>T&lt;1&gt;</TransCode>\r\n\t<RequestList>\r\n"), std::string::npos);
  EXPECT_TRUE(log_.Has("DateStamp specified but not found in template \"" + Template("XML_R_C_S") + "\""));
}

TEST_F(KestoFuncsTest, JobAndCloseTemplatesTakeTheirValues) {
  EXPECT_EQ(FillJobTemplate(Template("XML_R_C_J"), "7&1", "X", "8004", "Invalid Action: \"Q\""),
            "\t\t<JobDetail>\r\n\t\t\t<JobID>7&amp;1</JobID>\r\n\t\t\t<Action>X</Action>\r\n"
            "\t\t\t<ErrorCode>8004</ErrorCode>\r\n\t\t\t<ErrorDesc>Invalid Action: &quot;Q&quot;</ErrorDesc>\r\n"
            "\t\t</JobDetail>\r\n");

  // -0.0 loses its sign. 0.1 + 0.2 is 0.30000000000000004 as a double and becomes "0.3" through
  // rounding to fewer digits, and a value as large as 1e20 switches to exponent form.
  struct {
    double value;
    const char* text;
  } numbers[] = {{40, "40"}, {12.5, "12.5"}, {0, "0"}, {-0.0, "0"}, {0.1 + 0.2, "0.3"}, {1e20, "1E20"}};
  for (const auto& n : numbers) EXPECT_EQ(FloatToText(n.value), n.text) << n.value;

  // Only three amounts are set. The others must appear as "0", so the request never carries an
  // empty amount.
  TCloseAmounts amounts;
  amounts.OriginalQuote = 40;
  amounts.ExtWaiting = 12.5;
  amounts.ExtPhone = 0.75;
  // The error code and description are passed empty, and the expected close request has no
  // elements for them.
  const std::string close =
      FillCloseTemplate(FillJobTemplate(Template("XML_R_E"), "101", "C", "", ""), "late <car>", amounts);
  EXPECT_NE(close.find("<JobID>101</JobID>\r\n\t<Action>C</Action>\r\n\r\n"
                       "\t<OriginalQuote>40</OriginalQuote>\r\n\t<ExtWaiting>12.5</ExtWaiting>\r\n"
                       "\t<ExtParking>0</ExtParking>\r\n\t<ExtTolls>0</ExtTolls>\r\n"
                       "\t<ExtAmendment>0</ExtAmendment>\r\n\t<ExtPhone>0.75</ExtPhone>\r\n"
                       "\t<ExtCancellation>0</ExtCancellation>\r\n\t<ExtReason>late &lt;car&gt;</ExtReason>\r\n"
                       "</KESTORequest>"),
            std::string::npos)
      << close;
}

TEST_F(KestoFuncsTest, PasswordsAreMaskedInCopies) {
  // The mask has eight characters whatever it covers, even an empty password, so a copy does not
  // tell the length. The word Password as the text of another element stays.
  EXPECT_EQ(MaskPassword("<a><Password>s&amp;cret</Password><Password></Password><b>Password</b></a>"),
            "<a><Password>********</Password><Password>********</Password><b>Password</b></a>");
  EXPECT_EQ(MaskPassword("<Password>cut off"), "<Password>cut off");
}

TEST_F(KestoFuncsTest, DumpsAreStampedAndReplacedWithinOneSecond) {
  // The clock does not move between the two calls, so both get the same stamped name and the
  // second text replaces the first. The third call turns the stamp off and keeps the bare name.
  SaveDumpFile("A request.xml", "first", true);
  SaveDumpFile("A request.xml", "second", true);
  SaveDumpFile("plain.xml", "plain", false);
  EXPECT_EQ(FilesIn("dump"), (std::vector<std::string>{"2024_03_05_07_08_09__A request.xml", "plain.xml"}));
  EXPECT_EQ(FileBeside("dump/2024_03_05_07_08_09__A request.xml"), "second");
  // Dumps hold whole requests, so file and folder are open to the owner alone.
  EXPECT_EQ(fs::status(tmp_.File("gw/dump/plain.xml")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(tmp_.File("gw/dump")).permissions(), fs::perms::owner_all);

  // A dump folder that cannot be made loses the copy and nothing else.
  plat::SetProgramPath(tmp_.File("missing/bookfeedsvc"));
  // The dump folder is looked for beside the program, whose own folder does not exist here. The
  // call must neither raise nor create that missing parent.
  SaveDumpFile("A request.xml", "lost", true);
  EXPECT_FALSE(fs::exists(tmp_.File("missing")));
}

TEST_F(KestoFuncsTest, MailCopiesNeverReplaceOneAnother) {
  const std::string folder = tmp_.File("gw/email/");
  // The name is used as given, without a stamp, and the full path comes back. When it is taken, a
  // three-digit number counting from 000 goes in before the extension.
  EXPECT_EQ(SaveEmailFile("x.txt", "1"), folder + "x.txt");
  EXPECT_EQ(SaveEmailFile("x.txt", "2"), folder + "x_000.txt");
  EXPECT_EQ(SaveEmailFile("x.txt", "3"), folder + "x_001.txt");
  EXPECT_EQ(FilesIn("email"), (std::vector<std::string>{"x.txt", "x_000.txt", "x_001.txt"}));
  EXPECT_EQ(FileBeside("email/x_001.txt"), "3");
  EXPECT_EQ(fs::status(folder + "x.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace bookfeed_test
