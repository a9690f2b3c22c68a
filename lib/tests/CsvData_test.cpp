#include "lib/CsvData.h"

#include <sys/stat.h>

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kivlib/tests/support/LogCapture.h"
#include "lib/DebugDump.h"
#include "lib/SectionList.h"
#include "net/Base64.h"
#include "testing/FixedClocks.h"
#include "testing/TempDir.h"
#include "vcl/FilePaths.h"
#include "vcl/FormatSettings.h"
#include "testing/MemoryDataSet.h"

namespace {

using ::testing::HasSubstr;
using vcl::MemoryDataSet;

struct Person {
  const char* id;
  const char* name;  // nullptr: no value
};

// An open dataset ID, NAME holding `rows`, on its first record.
std::unique_ptr<MemoryDataSet> People(std::vector<Person> rows,
                                      std::vector<vcl::MemoryColumn> columns = {{"ID", vcl::ftInteger},
                                                                                {"NAME", vcl::ftString, 40}}) {
  auto ds = std::make_unique<MemoryDataSet>(std::move(columns));
  ds->Open();
  for (const Person& row : rows) {
    ds->Append();
    ds->Fields(0).SetAsString(row.id);
    if (row.name != nullptr && ds->FieldCount() > 1) ds->Fields(1).SetAsString(row.name);
    ds->Post();
  }
  ds->First();
  return ds;
}

std::string Section(MemoryDataSet& ds, const std::string& name, bool encode) {
  std::string out;
  EXPECT_TRUE(DataSetToCsv(ds, name, out, nullptr, encode));
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  vcl::TStringList list;
  list.SetText(text);
  return list.Items();
}

// ---- writing ----

TEST(SectionWriterTest, PlainAndEncodedSections) {
  auto ds = People({{"1", "Smith"}, {"2", "O'Hara, Jr"}});
  EXPECT_EQ(Section(*ds, "people", false),
            "#Section - people\r\nID,NAME\r\n1,Smith\r\n2,\"O'Hara, Jr\"\r\n\r\n");
  ds->First();
  EXPECT_EQ(Section(*ds, "people", true),
            "#Section - people\r\nID,NAME\r\nMQ==,U21pdGg=\r\nMg==,TydIYXJhLCBKcg==\r\n\r\n");
}

TEST(SectionWriterTest, EmptyValuesDatesAndTheStartingRecord) {
  auto ds = People({{"1", nullptr}, {"2", "x"}});
  EXPECT_EQ(Section(*ds, "s", false), "#Section - s\r\nID,NAME\r\n1,\r\n2,x\r\n\r\n");

  auto one = People({{"", nullptr}}, {{"NAME", vcl::ftString, 10}});
  EXPECT_EQ(Section(*one, "s", true), "#Section - s\r\nNAME\r\n\"\"\r\n\r\n");

  MemoryDataSet dates({{"D", vcl::ftDateTime}});
  dates.Open();
  dates.Append();
  dates.Fields(0).SetAsDateTime(vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(7, 8, 9, 50));
  dates.Post();
  dates.Append();  // no value: the zero date
  dates.Post();
  dates.First();
  EXPECT_EQ(Section(dates, "d", false),
            "#Section - d\r\nD\r\n\"2024-03-05 07:08:09.050\"\r\n\"1899-12-30 00:00:00.000\"\r\n\r\n");

  // From the current record to the end; appended at the target's end.
  auto three = People({{"1", "a"}, {"2", "b"}, {"3", "c"}});
  three->Next();
  std::string out = "before\r\n";
  DataSetToCsv(*three, "t", out, nullptr, false);
  EXPECT_EQ(out, "before\r\n#Section - t\r\nID,NAME\r\n2,b\r\n3,c\r\n\r\n");
}

// The date text is built without FormatDateTime: it must stay the text
// FormatDateTime gives for its format, failures and separators included.
TEST(SyncDateTextTest, EqualsFormatDateTimeOfItsFormat) {
  const vcl::TDateTime kCases[] = {
      0.0,                                                            // the zero date
      vcl::EncodeDate(2024, 3, 5) + vcl::EncodeTime(7, 8, 9, 50),
      vcl::EncodeDate(1, 1, 1),                                       // first day
      vcl::EncodeDate(9999, 12, 31) + vcl::EncodeTime(23, 59, 59, 999),  // last millisecond
      vcl::EncodeDate(1899, 12, 29) - vcl::EncodeTime(12, 0, 0, 1),   // before 1899-12-30
      vcl::EncodeDate(987, 6, 7) + vcl::EncodeTime(1, 2, 3, 4),       // a year of three digits
      vcl::EncodeDate(2000, 2, 29) + 0.99999999999,                   // rounds to midnight
      vcl::EncodeDate(2023, 10, 1) + 0.5000000001,                    // half a millisecond off
  };
  const std::string format = "yyyy-mm-dd hh:nn:ss.zzz";
  for (vcl::TDateTime value : kCases)
    EXPECT_EQ(DateTimeToSyncText(value), vcl::FormatDateTime(format, value)) << value;

  vcl::TFormatSettings& settings = vcl::FormatSettings();
  const vcl::TFormatSettings saved = settings;
  settings.TimeSeparator = '.';
  settings.DateSeparator = '/';  // the format's "-" is not a date separator
  EXPECT_EQ(DateTimeToSyncText(kCases[1]), "2024-03-05 07.08.09.050");
  EXPECT_EQ(DateTimeToSyncText(kCases[1]), vcl::FormatDateTime(format, kCases[1]));
  settings = saved;

  for (vcl::TDateTime off : {-693594.0, 2958466.0, std::nan("")}) {
    EXPECT_THROW(vcl::FormatDateTime(format, off), vcl::EConvertError);
    EXPECT_THROW(DateTimeToSyncText(off), vcl::EConvertError);
  }
}

TEST(SectionWriterTest, SeveralDatasetsOneHeaderAndRefusals) {
  testing_gw::LogCapture log;
  TSectionData section("s", false);
  EXPECT_EQ(TSectionData("none", true).GetStream().str(), "\r\n\r\n");

  auto first = People({{"1", "a"}});
  auto other = People({{"9", "z"}}, {{"ID", vcl::ftInteger}, {"name2", vcl::ftString, 4}});
  auto second = People({{"2", "b"}}, {{"id", vcl::ftInteger}, {"NAME", vcl::ftString, 4}});
  EXPECT_TRUE(section.AddDataSet(*first));
  EXPECT_TRUE(section.AddDataSet(*other));
  EXPECT_TRUE(log.Contains("Section fields do not match already set: \"ID,NAME\",  New: \"ID,name2\""));
  EXPECT_TRUE(log.Contains("Unable to Init columns"));
  log.Clear();
  // Names must match exactly.
  section.AddDataSet(*second);
  EXPECT_TRUE(log.Contains("New: \"id,NAME\""));
  EXPECT_EQ(section.GetStream().str(), "#Section - s\r\nID,NAME\r\n1,a\r\n\r\n");
  // Closed: refused, and the text stays.
  second->First();
  section.AddDataSet(*second);
  EXPECT_TRUE(log.Contains("Adding dataset failed - already finalized output"));
  EXPECT_EQ(section.GetStream().str(), "#Section - s\r\nID,NAME\r\n1,a\r\n\r\n");
}

TEST(SectionWriterTest, AValueThatCannotBeReadIsLoggedAndWrittenEmpty) {
  testing_gw::LogCapture log;
  auto ds = People({{"1", nullptr}}, {{"ID", vcl::ftInteger}, {"NOTE", vcl::ftMemo}});
  EXPECT_EQ(Section(*ds, "m", false), "#Section - m\r\nID,NOTE\r\n1,\r\n\r\n");
  EXPECT_TRUE(log.Contains("ERROR !!! GetFieldValueAsString failed: FieldName=\"NOTE\" DataType 16 (ftElse), "
                           "exception EDatabaseError with message "))
      << log.text();
}

// Text values are written from views of the record; where a view fails,
// the value is read the usual way and the record written all the same.
TEST(SectionWriterTest, AFailingTextViewFallsBackToTheValue) {
  class FailingViews : public MemoryDataSet {
   public:
    using MemoryDataSet::MemoryDataSet;
    bool FieldTextView(vcl::TField&, std::string_view&) override { throw std::runtime_error("no view"); }
  } ds({{"ID", vcl::ftInteger}, {"NAME", vcl::ftString, 10}});
  ds.Open();
  ds.Append();
  ds.Fields(0).SetAsString("7");
  ds.Fields(1).SetAsString("Smith");
  ds.Post();
  ds.First();
  EXPECT_EQ(Section(ds, "v", true), "#Section - v\r\nID,NAME\r\nNw==,U21pdGg=\r\n\r\n");
}

// A record that fails after some of its values were written leaves none
// of them behind.
TEST(SectionWriterTest, ARecordThatFailsIsLoggedAndLeftOutWhole) {
  testing_gw::LogCapture log;
  for (bool encode : {false, true}) {
    auto ds = People({{"1", "a"}, {"2", "b"}});
    ds->FieldDefs().Add("EXTRA", vcl::ftString, 4, false);  // a column without a field
    EXPECT_EQ(Section(*ds, "x", encode), "#Section - x\r\nID,NAME,EXTRA\r\n\r\n") << encode;
    EXPECT_TRUE(log.Contains("DataSetToCsv: Can't process record 1 (First field value = \"2\") "
                             "exception EDatabaseError with message ("))
        << log.text();
  }
}

TEST(SectionWriterTest, ProgressBeforeThe1001stRecordAndEvery1001AfterIt) {
  const std::pair<int, int> cases[] = {{1000, 0}, {1001, 1}, {2001, 1}, {2002, 2}};
  for (auto [records, calls] : cases) {
    auto ds = People(std::vector<Person>(static_cast<size_t>(records), {"7", "x"}));
    int seen = 0;
    std::string out;
    DataSetToCsv(*ds, "p", out, [&](TSectionData&) { ++seen; }, true);
    EXPECT_EQ(seen, calls) << records;
    EXPECT_EQ(Lines(out).size(), static_cast<size_t>(records) + 3);
  }
}

// ---- reading ----

const std::string kTwoSections =
    "#Section - people\r\nID,NAME\r\nMQ==,U21pdGg=\r\nMg==,TydIYXJhLCBKcg==\r\n\r\n"
    "#Section - empty\r\nA,B\r\n\r\n"
    "#Section - people\r\nOTHER\r\nMw==\r\n\r\n";

TEST(SectionReaderTest, ReadsRecordsAndColumns) {
  const auto lines = Lines(kTwoSections);
  TCsvData data(lines, "people");  // the first of that name
  EXPECT_EQ(data.RecordCount(), 2);
  EXPECT_EQ(data.ColumnCount(), 2);
  EXPECT_EQ(data.ColumnName(1), "NAME");
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(data.Value(0), "1");
  EXPECT_EQ(data.FieldByName("name"), "Smith");
  EXPECT_EQ(data.FieldByName("nothing"), "");
  data.Next();
  EXPECT_EQ(data.FieldByName("NAME"), "O'Hara, Jr");
  data.Next();
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(data.Position(), 1);
  data.First();
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(data.Value(0), "1");

  EXPECT_EQ(data.SectionCount(), 3);
  EXPECT_EQ(data.SectionName(1), "empty");
  EXPECT_EQ(data.SectionName(2), "people");
  EXPECT_THROW(
      {
        try {
          data.SectionName(3);
        } catch (const vcl::ERangeError& e) {
          EXPECT_STREQ(e.what(), "Section index out of bounds (3)");
          throw;
        }
      },
      vcl::ERangeError);
}

TEST(SectionReaderTest, PositionsOnEmptyAndFullSections) {
  const auto lines = Lines(kTwoSections);
  TCsvData empty(lines, "empty");
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.FieldByName("A"), "");
  empty.SetPosition(0);  // always accepted
  struct Case {
    const char* section;
    int requested;
    const char* message;
  } cases[] = {
      {"empty", 1, "Invalid position (Current - 0, Requested - 1, Count - 0)"},
      {"people", 2, "Invalid position (Current - 1, Requested - 2, Count - 2)"},
      {"people", -1, "Invalid position (Current - 1, Requested - -1, Count - 2)"},
  };
  for (const Case& c : cases) {
    TCsvData data(lines, c.section);
    if (data.RecordCount() > 1) data.SetPosition(1);
    try {
      data.SetPosition(c.requested);
      ADD_FAILURE() << c.message;
    } catch (const vcl::ERangeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(SectionReaderTest, MissingSectionsAndBadRecords) {
  struct Case {
    std::string text;
    std::string section;
    std::string error;  // "" when it opens
  } cases[] = {
      {kTwoSections, "nope", "Section \"nope\" not found"},
      {kTwoSections, "PEOPLE", "Section \"PEOPLE\" not found"},  // case counts
      {"#Section - last", "last", "Section \"last\" not found"},  // no header line
      {"#Section - ", "", "Section \"\" not found"},
      {"#Section - s\r\nA,B\r\nMQ==\r\n", "s", "Section \"s\": record 0 has 1 values, the header 2 columns"},
      {"#Section - s\r\nA\r\nMQ==,Mg==\r\n", "s", "Section \"s\": record 0 has 2 values, the header 1 columns"},
  };
  for (const Case& c : cases) {
    const auto lines = Lines(c.text);
    try {
      TCsvData data(lines, c.section);
      ADD_FAILURE() << c.error;
    } catch (const ESectionNotFound& e) {
      EXPECT_EQ(e.what(), c.error);
    } catch (const vcl::EAbort& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  // A bad record fails only its own read.
  const auto lines = Lines("#Section - s\r\nA,B\r\nMQ==,Mg==\r\nMw==\r\nNA==,NQ==\r\n");
  TCsvData data(lines, "s");
  EXPECT_THROW(data.Next(), vcl::EAbort);
  EXPECT_EQ(data.Value(0), "");
  data.SetPosition(2);
  EXPECT_EQ(data.Value(1), "5");
}

TEST(SectionReaderTest, HostileLinesGiveValuesOrAClearError) {
  const std::string huge(3 << 20, 'Q');
  const std::string too_few = "Section \"s\": record 0 has 1 values, the header 2 columns";
  const std::string nul = "Section \"s\": record 0 holds a NUL byte";
  struct Case {
    std::string record;
    std::vector<std::string> values;  // empty: the read fails with EAbort
    std::string error = "";
  } cases[] = {
      {"\"TVE=,Mg==", {}, too_few},                // unterminated: one value
      {"\"TVE=\",\"Mg==", {"MQ", "2"}},            // the second runs to the end
      // A NUL never cuts a value ("V0VC" alone is "WEB"): the record fails.
      {std::string("MQ==,V0VC\0\0LTEy", 15), {}, nul},
      {std::string("MQ==,Mg==\0", 10), {}, nul},
      {std::string("\0MQ==,Mg==", 10), {}, nul},
      {std::string("\"MQ==\",\"a\0b\"", 12), {}, nul},
      {"!!!,@@@@", {"", ""}},                      // nothing of the alphabet
      {"M,Mg=x=", {"", "2"}},
      {huge + "," + huge, {std::string(huge.size() / 4 * 3, 'A'), std::string(huge.size() / 4 * 3, 'A')}},
  };
  // "QQQQ" decodes to "A\x04\x10A"...: compare sizes only for the huge case.
  for (const Case& c : cases) {
    const auto lines = Lines("#Section - s\r\nA,B\r\n" + c.record + "\r\n");
    try {
      TCsvData data(lines, "s");
      ASSERT_FALSE(c.values.empty()) << "opened: " << c.record.substr(0, 40);
      if (c.record.size() > 1000) {
        EXPECT_EQ(data.Value(0).size(), c.values[0].size());
        EXPECT_EQ(data.Value(1).size(), c.values[1].size());
      } else {
        EXPECT_EQ(data.Value(0), c.values[0]);
        EXPECT_EQ(data.Value(1), c.values[1]);
      }
    } catch (const vcl::EAbort& e) {
      EXPECT_TRUE(c.values.empty()) << e.what();
      EXPECT_EQ(e.what(), c.error);
    }
  }
  // A header holding a NUL fails the opening of its section.
  const auto lines = Lines(std::string("#Section - s\r\nA,B\0\r\nMQ==,Mg==\r\n", 31));
  try {
    TCsvData data(lines, "s");
    ADD_FAILURE() << "opened";
  } catch (const vcl::EAbort& e) {
    EXPECT_STREQ(e.what(), "Section \"s\": the header holds a NUL byte");
  }
}

// The reader decodes while it splits; it must give what splitting first
// and decoding each item after gives, wherever an item ends.
TEST(SectionReaderTest, DecodingWhileSplittingEqualsSplittingThenDecoding) {
  const std::string records[] = {
      "TWFu,TWFuTWE=,TQ==",     // ends inside, at and after whole groups
      "TWFuTWFu,TWFu",          // ends right after a group
      "TWFuTW\"x,\"TWFu\"",     // a quote inside an unquoted item
      "TWFuTWFu TWE=,TQ",       // a blank ends an item, the next follows
      "TWFu\tTWFu,TWFu",        // so does a control character
      "TW=FuTWFu,T-W-F-u",      // "=" ends the decoding, not the item
      "  TWFu ,  TWFu,",        // blanks around, an empty last item
      "\"TW\"\"Fu\",TWFuTWFuTWFu",
      "TQ==x,TWE= ,TQ==\tTWE=",  // padded groups that do not end the item
      "TWE==,T===,=Q==,TW-=,TQ=",  // padding too long, early or broken
      // Lines of the alphabet, "=" and commas alone, as writers make them.
      ",TWFu,,TQ==,",                // empty values first, between and last
      "TQ==TQ==,TWE=TQ,=,==,TQ=Q,T",  // padding inside, first or alone
      "TWFuTWFuTWFuTWFuTWFuTWFuTWFuTWFuTWFuTWFu,TWE=,TQ==,TWFu",
  };
  for (const std::string& record : records) {
    std::vector<std::string> items;
    SplitSectionItems(record, items);
    std::string header = "A";
    for (size_t i = 1; i < items.size(); ++i) header += ",A";
    const std::vector<std::string> lines = {"#Section - s", header, record};
    TCsvData data(lines, "s");
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(data.Value(static_cast<int>(i)), net::Base64Decode(items[i])) << record << " item " << i;
      EXPECT_EQ(data.ValueView(static_cast<int>(i)), net::Base64Decode(items[i])) << record << " item " << i;
    }
  }
}

// ---- the formatted table ----

class FormattedFileTest : public ::testing::Test {
 protected:
  testing_gw::TempDir dir_;
  testing_gw::LogCapture log_;
};

TEST_F(FormattedFileTest, AlignedTableOfEverySection) {
  auto e = [](const char* v) { return net::Base64Encode(v); };
  const std::string source = dir_.File("dump.txt");
  testing_gw::WriteFile(source, "#Section - t\r\nID,NAME\r\n" + e("7") + "," + e("a") + "\r\n" + e("12") +
                                    ",\r\n" + e("300") + "," + e("x\ty\r\nz") + "\r\n\r\n#Section - none\r\nN\r\n\r\n");
  const std::string target = dir_.File("dump.fmt.txt");
  ASSERT_TRUE(ConvertFileWithSectionsToFormattedFile(source, target));
  EXPECT_EQ(testing_gw::ReadFile(target),
            "Formatted file \"" + source + "\"\r\n\r\n\r\nFound 2 sections\r\n\r\n"
            "Section - \"t\"   Columns: 2, Rows: 3\r\n"
            "----------------\r\n"
            "|  ID | NAME   |\r\n"
            "----------------\r\n"
            "|   7 | a      |\r\n"
            "|  12 |        |\r\n"
            "| 300 | x y||z |\r\n"
            "----------------\r\n"
            "\r\n"
            "Section - \"none\"   Columns: 1, Rows: 0\r\n"
            "-----\r\n"
            "| N |\r\n"
            "-----\r\n"
            "-----\r\n"
            "\r\n");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A section written plain is shown as written, never decoded from base64.
TEST_F(FormattedFileTest, PlainSectionsAreShownAsWritten) {
  auto e = [](const char* v) { return net::Base64Encode(v); };
  const struct {
    std::string records;  // the record lines of a section of two columns
    std::string table;    // its record lines in the table
  } cases[] = {
      {"1,\"Ann Smith\"\r\n2,\"Bruno, Jr\"\r\n", "| 1 | Ann Smith |\r\n| 2 | Bruno, Jr |\r\n"},
      // Base64 in form, but not of text once decoded.
      {"2024,ABCD\r\n", "| 2024 | ABCD |\r\n"},
      {"1,Test\r\n", "| 1 | Test |\r\n"},
      // Encoded, text and all: decoded.
      {e("7") + "," + e("M\xC3\xBCller") + "\r\n" + e("12") + ",\r\n", "|  7 | M\xC3\xBCller |\r\n| 12 |         |\r\n"},
  };
  for (const auto& c : cases) {
    const std::string source = dir_.File("dump.txt");
    testing_gw::WriteFile(source, "#Section - s\r\nA,B\r\n" + c.records + "\r\n");
    ASSERT_TRUE(ConvertFileWithSectionsToFormattedFile(source, dir_.File("out")));
    EXPECT_THAT(testing_gw::ReadFile(dir_.File("out")), HasSubstr("-\r\n" + c.table + "-")) << c.records;
  }
}

TEST_F(FormattedFileTest, FailuresAreLoggedAndAnswerFalse) {
  EXPECT_FALSE(ConvertFileWithSectionsToFormattedFile(dir_.File("missing"), dir_.File("out")));
  EXPECT_TRUE(log_.Contains("Failed to ConvertFileWithSectionsToFormattedFile Exception EInOutError "
                            "with message \"Cannot open file \"" + dir_.File("missing") + "\"\""));
  testing_gw::WriteFile(dir_.File("bad"), "#Section - s\r\nA,B\r\nMQ==\r\n");
  EXPECT_FALSE(ConvertFileWithSectionsToFormattedFile(dir_.File("bad"), dir_.File("out")));
  EXPECT_TRUE(log_.Contains("Exception EAbort with message \"Section \"s\": record 0"));
}

TEST_F(FormattedFileTest, DebugDumpsWriteTheCopyOnceInstalled) {
  testing_gw::FixedClocks clocks;
  InstallSectionFormattedCopies();
  TDebugDump dump;
  dump.SetBaseFolder(dir_.path() + "/");
  dump.FormattedCopies = true;
  dump.StoreText("#Section - s\r\nA\r\nMQ==\r\n\r\n", "_upl", true);
  const std::string copy = dir_.path() + "/" + dump.DayFolder + "/" +
                           vcl::ChangeFileExt(dump.LastFileName, ".fmt.txt");
  EXPECT_THAT(testing_gw::ReadFile(copy), HasSubstr("| 1 |\r\n"));
  SetFormattedCopyProc(nullptr);
}

}  // namespace
