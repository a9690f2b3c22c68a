// The query dataset over recordsets of a database file: counts, field
// kinds and their values, long values, and what it refuses.
#include <gtest/gtest.h>

#include <span>

#include "ado/provider_error.h"
#include "ado/query.h"
#include "ado/tests/ado_fixture.h"
#include "vcl/DatabaseError.h"

namespace ado {
namespace {

class AdoQueryTest : public AdoTest {
 protected:
  // The base set-up has to run first, since it opens the connection used here. Record 101 fills
  // every column, 102 has nothing but its key, and 103 holds an empty memo and a one-letter
  // char(2). The value 5000000000 does not fit in 32 bits.
  void SetUp() override {
    AdoTest::SetUp();
    connection_.Execute(
        "create table booking (kesto_job_id integer, big bigint, cost numeric(10,2), rate double, "
        "flag bit, note varchar(5), code char(2), memo long varchar, taken timestamp, day date);"
        "insert into booking values (101, 5000000000, 12.50, 0.25, 1, 'aisle', 'AB', 'long text', "
        "'2005-01-31 14:30:05.250', '2005-01-31');"
        "insert into booking values (102, null, null, null, null, null, null, null, null, null);"
        "insert into booking values (103, 1, 40, 1, 0, 'x', 'C', '', '2004-02-29 00:00:00', '2004-02-29')");
  }

  // Being a member of the derived class, it is destroyed before the connection whose recordsets it
  // reads.
  Query query_;
};

TEST_F(AdoQueryTest, ReadsEveryRecordWithAnExactCount) {
  query_.SetRecordset(connection_.OpenRecordset("select * from booking order by kesto_job_id"));
  // Handing over a recordset opens the query; no call of Open is needed.
  ASSERT_TRUE(query_.Active());
  EXPECT_EQ(query_.RecordCount(), 3);
  EXPECT_EQ(query_.RecNo(), 1);
  std::vector<std::string> ids;
  for (; !query_.Eof(); query_.Next()) ids.push_back(query_.Fields(0).AsString());
  EXPECT_EQ(ids, (std::vector<std::string>{"101", "102", "103"}));

  // Open again starts over; a query without rows is empty, not an error.
  query_.Close();
  // The recordset survives Close, so Open returns to its first record without running the
  // statement again from here.
  query_.Open();
  // The name is found whatever its case.
  EXPECT_EQ(query_.FieldByName("KESTO_JOB_ID").AsInteger(), 101);
  // A new recordset may replace the old one while the query is still open.
  query_.SetRecordset(connection_.OpenRecordset("select * from booking where 1 = 0"));
  EXPECT_EQ(query_.RecordCount(), 0);
  EXPECT_TRUE(query_.Eof());
  EXPECT_TRUE(query_.IsEmpty());
}

TEST_F(AdoQueryTest, FieldsTakeTheirColumnsKindsAndNullsReadAsNothing) {
  query_.SetRecordset(connection_.OpenRecordset("select * from booking order by kesto_job_id"));
  struct Case {
    const char* column;
    vcl::TFieldType type;
    // Left empty for the two date columns, whose values are compared through FormatDateTime below.
    const char* text;  // of the first record
  } cases[] = {
      {"kesto_job_id", vcl::ftInteger, "101"}, {"big", vcl::ftLargeint, "5000000000"},
      {"cost", vcl::ftFMTBcd, "12.5"},         {"rate", vcl::ftFloat, "0.25"},
      {"flag", vcl::ftBoolean, "True"},        {"note", vcl::ftString, "aisle"},
      {"code", vcl::ftString, "AB"},           {"memo", vcl::ftMemo, "long text"},
      {"taken", vcl::ftDateTime, ""},          {"day", vcl::ftDate, ""},
  };
  for (const Case& c : cases) {
    vcl::TField& field = query_.FieldByName(c.column);
    EXPECT_EQ(field.DataType(), c.type) << c.column;
    if (*c.text != '\0') {
      EXPECT_EQ(field.AsString(), c.text) << c.column;
    }
  }
  EXPECT_DOUBLE_EQ(query_.FieldByName("cost").AsFloat(), 12.5);
  // The milliseconds have to survive the conversion to a date value and back.
  EXPECT_EQ(vcl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", query_.FieldByName("taken").AsDateTime()),
            "2005-01-31 14:30:05.250");
  EXPECT_EQ(vcl::FormatDateTime("yyyy-mm-dd", query_.FieldByName("day").AsDateTime()), "2005-01-31");

  query_.Next();
  // Skips the first case, kesto_job_id, the one column that record 102 fills.
  for (const Case& c : std::span(cases).subspan(1)) {
    vcl::TField& field = query_.FieldByName(c.column);
    EXPECT_TRUE(field.IsNull()) << c.column;
    EXPECT_EQ(field.AsString(), "") << c.column;
  }
  // Read as a number, a null gives 0, so only IsNull tells it from a stored zero.
  EXPECT_EQ(query_.FieldByName("cost").AsFloat(), 0.0);
  EXPECT_EQ(query_.FieldByName("kesto_job_id").AsInteger(), 102);
}

TEST_F(AdoQueryTest, AggregatesAndTextsLongerThanDeclaredReadWhole) {
  // The file keeps what it is given, past a varchar's declared length too.
  connection_.Execute("insert into booking (kesto_job_id, note) values (104, 'longer than five')");
  query_.SetRecordset(connection_.OpenRecordset("select max(kesto_job_id), count(*), max(note) from booking"));
  EXPECT_EQ(query_.Fields(0).AsString(), "104");
  // count(*) counts rows, so record 102 with its nulls is included: 101 to 104 make 4.
  EXPECT_EQ(query_.Fields(1).AsInteger(), 4);
  // Texts compare by letters, not by length: 'x' comes after 'longer than five' and 'aisle'.
  EXPECT_EQ(query_.Fields(2).AsString(), "x");
  query_.SetRecordset(connection_.OpenRecordset("select note from booking where kesto_job_id = 104"));
  // All 16 characters come back, though the column is declared varchar(5).
  EXPECT_EQ(query_.Fields(0).AsString(), "longer than five");
}

TEST_F(AdoQueryTest, AValueItsColumnCannotHoldFailsNamingColumnAndRecord) {
  // The engine stores the text in the integer column without an error, so the mismatch shows only
  // on reading.
  connection_.Execute("insert into booking (kesto_job_id) values ('abc')");
  query_.SetRecordset(connection_.OpenRecordset("select kesto_job_id from booking order by 1"));
  // The text sorts after the three numbers, which makes it record 4, the number the message must
  // name.
  query_.Last();
  // Opening the recordset and moving to the record succeed; the error comes from reading the field
  // as a number.
  const plat::EOleException e = OleFailure([&] { query_.Fields(0).AsInteger(); });
  EXPECT_EQ(e.ErrorCode(), kCannotConvert);
  EXPECT_EQ(e.Message(), "The value of column 'kesto_job_id' in record 4 cannot be read as Integer");
  // An unreadable value must not pass for a missing one.
  EXPECT_FALSE(query_.Fields(0).IsNull());
}

TEST_F(AdoQueryTest, NothingIsWrittenAndNothingOpensWithoutRecords) {
  query_.SetRecordset(connection_.OpenRecordset("select * from booking"));
  EXPECT_THROW(query_.Edit(), vcl::EDatabaseError);
  EXPECT_THROW(query_.Append(), vcl::EDatabaseError);
  EXPECT_THROW(query_.Delete(), vcl::EDatabaseError);
  // A blob stream would be a way to write around Edit, so it is refused as well.
  EXPECT_THROW(query_.CreateBlobStream(query_.FieldByName("memo"), vcl::bmWrite), vcl::EDatabaseError);
  // Counted through a fresh recordset, because the query's own records would not show a change in
  // the table.
  EXPECT_EQ(connection_.OpenRecordset("select * from booking")->RecordCount(), 3);

  Query empty;
  try {
    empty.Open();
    ADD_FAILURE() << "opened without a recordset";
  } catch (const vcl::EDatabaseError& e) {
    // The prefix appears although this query was given no name.
    EXPECT_EQ(e.Message(), "adoQuery: Query has no recordset");
  }
}

}  // namespace
}  // namespace ado
