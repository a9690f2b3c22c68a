// The cursor core over the built bridge: reading rows into row buffers and
// values, writing values into descriptors, parameters and statements.
#include <gtest/gtest.h>

#include <cstring>

#include "sadata/SaParam.h"
#include "sadata/SaVariantText.h"
#include "sadata/tests/sa_fixture.h"
#include "vcl/FieldTypes.h"

namespace sadata_test {
namespace {

// A row buffer laid out by a cursor's column descriptions.
struct RowBuffer {
  // Adds up the cell sizes for one buffer holding a whole row. The zero fill matters for long
  // cells: they are read by the destructor even if no row was ever fetched, and must then show an
  // empty value.
  explicit RowBuffer(TSaDsBase& ds) {
    ds.DescribeColumns(columns);
    int32_t size = 0;
    for (const TSaColumn& c : columns) size += c.BufSize;
    bytes.assign(size, 0);
    for (const TSaColumn& c : columns) {
      // Marks the cell as long in its leading flag byte before anything is read into it.
      if (c.IsLong) bytes[c.Offset] = kSaCellLong;
    }
  }
  // A long cell holds only a length and a pointer, with the data outside the buffer. Each is set
  // to length 0 so that data is let go before bytes disappears.
  ~RowBuffer() {
    for (const TSaColumn& c : columns) {
      if (!c.IsLong) continue;
      TSaLongValue v = ReadLongCell(Cell(c.Index) + 1);
      SetLongValue(true, v, 0, nullptr);
    }
  }
  // A cell starts with a flag byte and its value follows at + 1, which is why the readers below
  // add one.
  uint8_t* Cell(int i) { return bytes.data() + columns[i].Offset; }
  bool IsNull(int i) { return (Cell(i)[0] & kSaCellNull) != 0; }
  template <typename T>
  T Get(int i) {
    // Copied bytewise because a value behind the flag byte is generally not aligned for its type.
    // T must match the column's storage, and a null is not detected here, so call IsNull first
    // where one is possible.
    T v;
    std::memcpy(&v, Cell(i) + 1, sizeof v);
    return v;
  }
  // A long cell is read through its pointer and length; an empty one gives an empty string. A
  // short text cell has a length byte before its characters, so "ab" is stored as 2, 'a', 'b'.
  std::string Text(int i) {
    const uint8_t* value = Cell(i) + 1;
    if (columns[i].IsLong) {
      TSaLongValue v = ReadLongCell(value);
      return std::string(reinterpret_cast<const char*>(v.Data), v.Length > 0 ? v.Length : 0);
    }
    return std::string(reinterpret_cast<const char*>(value + 1), value[0]);
  }
  // Fetches the next row and reads every column into the buffer.
  bool Next(TSaDsBase& ds) {
    // At the end of the rows the buffer is left alone and still holds the previous row.
    if (ds.Fetch(true, false, 1) != kSaFetchRow) return false;
    for (const TSaColumn& c : columns) ds.GetColumn(true, true, c.Index, true, Cell(c.Index), nullptr, stNone);
    return true;
  }

  std::vector<TSaColumn> columns;
  std::vector<uint8_t> bytes;
};

class CursorTest : public SaDbTest {
 protected:
  void SetUp() override {
    SaDbTest::SetUp();
    db_.SetActive(true);
    ds_.SetDbBase(&db_.DbBase());
  }
  // Detaches the cursor while the connection object still exists.
  void TearDown() override { ds_.SetDbBase(nullptr); }

  TSaDsBase ds_;
};

TEST_F(CursorTest, ReadsValuesAndNullsIntoRowBuffers) {
  Exec("create table x (id integer, d timestamp null, n decimal(5,2) null, c char(10) null, "
       "v varchar(20) null, f double null, b bit null, s smallint null, g bigint null)");
  Exec("insert into x values (1, '1899-12-29 06:00:00', -123.45, 'ab', 'xy', 2.5, 1, -7, 9000000000)");
  Exec("insert into x values (2, null, null, null, null, null, null, null, null)");
  ds_.OpenCursor("select d, n, c, v, f, b, s, g from x order by id", kSaCursorNoScroll | kSaCursorReadOnly,
                 nullptr);
  RowBuffer row(ds_);
  ASSERT_EQ(row.columns.size(), 8u);
  EXPECT_EQ(row.columns[0].FieldType, vcl::ftDateTime);
  EXPECT_EQ(row.columns[1].FieldType, vcl::ftBCD);
  EXPECT_EQ(row.columns[1].Precision, 5);
  EXPECT_EQ(row.columns[1].Size, 2);
  EXPECT_EQ(row.columns[2].FieldType, vcl::ftString);
  EXPECT_EQ(row.columns[3].FieldType, vcl::ftString);
  EXPECT_EQ(row.columns[3].Size, 20);
  EXPECT_EQ(row.columns[5].FieldType, vcl::ftBoolean);
  EXPECT_EQ(row.columns[7].FieldType, vcl::ftLargeint);
  // Cells follow each other without gaps, so column 1 starts where the size of column 0 ends.
  EXPECT_EQ(row.columns[1].Offset, row.columns[0].BufSize);

  ASSERT_TRUE(row.Next(ds_));
  // Day 0 is 1899-12-30. The day before is -1, and the time of day is counted away from zero, so
  // 06:00, a quarter of a day, gives -1.25 and not -0.75.
  EXPECT_DOUBLE_EQ(row.Get<double>(0), -1.25) << "1899-12-29 06:00";
  EXPECT_EQ(vcl::BcdToStr(row.Get<vcl::TBcd>(1)), "-123.45");
  EXPECT_EQ(row.Text(2), "ab") << "the padding blanks are dropped";
  EXPECT_EQ(row.Text(3), "xy");
  EXPECT_DOUBLE_EQ(row.Get<double>(4), 2.5);
  EXPECT_EQ(row.Get<uint8_t>(5), 1);
  EXPECT_EQ(row.Get<int16_t>(6), -7);
  // 9000000000 does not fit 32 bits, so a value narrowed on the way would differ.
  EXPECT_EQ(row.Get<int64_t>(7), 9000000000LL);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(row.IsNull(i)) << i;

  ASSERT_TRUE(row.Next(ds_));
  // The same buffer held values from the first row, so the null flag must be set anew for each
  // column.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(row.IsNull(i)) << i;
  EXPECT_FALSE(row.Next(ds_));
  // Fetching again after the end is no error; it keeps reporting that there is no row.
  EXPECT_EQ(ds_.Fetch(true, false, 1), kSaFetchNoRow) << "past the last row";
  ds_.CloseCursor();
  EXPECT_EQ(ds_.Fetch(true, false, 1), kSaFetchNoRow) << "a closed cursor";
}

TEST_F(CursorTest, FixedTextWithAndWithoutBlankPadding) {
  TSaDb unpadded;
  Configure(unpadded, testing_gw::MakeSaDatabase(tmp_, "unpadded.db", false));
  unpadded.SetActive(true);
  // The same steps run against a padded and an unpadded database and must give the same text and
  // field type: char(10) holding 'ab' reads as "ab" in both.
  for (TSaDb* db : {&db_, &unpadded}) {
    TSaDsBase ds;
    ds.SetDbBase(&db->DbBase());
    ds.ExecImmediate("create table f (c char(10))");
    ds.ExecImmediate("insert into f values ('ab')");
    ds.OpenCursor("select c from f", kSaCursorNoScroll, nullptr);
    ASSERT_EQ(ds.Fetch(true, false, 1), kSaFetchRow);
    vcl::Variant value;
    // Without a cell the value goes to the Variant, a separate way out from the one RowBuffer
    // uses.
    ds.GetColumn(true, true, 0, false, nullptr, &value, stNone);
    EXPECT_EQ(value.AsString(), "ab");
    std::vector<TSaColumn> columns;
    ASSERT_EQ(ds.DescribeColumns(columns), 1);
    EXPECT_EQ(columns[0].FieldType, vcl::ftString);
  }
}

TEST_F(CursorTest, LongValuesAreReadInPieces) {
  std::string piece;
  // The letters repeat every 26, which does not divide 7000, so pieces joined in the wrong place
  // would show in the comparison.
  for (int i = 0; i < 7000; ++i) piece += static_cast<char>('a' + i % 26);
  Exec("create table notes (id integer, body long varchar null)");
  Exec("insert into notes values (1, '" + piece + "')");
  // The server joins body ten times, giving 70000 characters while the insert statement itself
  // stays short. That is more than one descriptor variable can take, so the reader has to fetch it
  // in parts.
  std::string times_ten = "body";
  for (int i = 1; i < 10; ++i) times_ten += " || body";
  Exec("update notes set body = " + times_ten);
  Exec("insert into notes values (2, null)");
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += piece;

  ds_.OpenCursor("select id, body from notes order by id", kSaCursorNoScroll, nullptr);
  RowBuffer row(ds_);
  ASSERT_TRUE(row.columns[1].IsLong);
  EXPECT_EQ(row.columns[1].FieldType, vcl::ftMemo);
  ASSERT_TRUE(row.Next(ds_));
  EXPECT_EQ(ReadLongCell(row.Cell(1) + 1).Length, 70000);
  EXPECT_EQ(row.Text(1), expected);
  vcl::Variant value;
  // Reads the same long value again from the current row, now into a Variant, so the first reading
  // must not have used it up.
  ds_.GetColumn(true, true, 1, false, nullptr, &value, stNone);
  EXPECT_EQ(value.AsString(), expected);

  ASSERT_TRUE(row.Next(ds_));
  EXPECT_TRUE(row.IsNull(1));
  // The cell still held the 70000 characters of the previous row; a null must reset the length as
  // well as set the flag.
  EXPECT_EQ(ReadLongCell(row.Cell(1) + 1).Length, 0);
}

// Writes `value` into output column 0 of a cursor over `column_type` and
// reads the descriptor back.
class PutColumnTest : public CursorTest {
 protected:
  // Creates table p, so a test can call this once. The table stays empty: the tests work on the
  // descriptor and need no current row.
  void Open(const std::string& column_type) {
    Exec("create table p (c " + column_type + " null)");
    ds_.OpenCursor("select c from p", kSaCursorDynamicScroll, nullptr);
  }
  vcl::Variant PutAndRead(const vcl::Variant& value) {
    // No fetch or insert lies between the write and the read, so what comes back is what the
    // descriptor holds after conversion.
    ds_.PutColumn(true, 0, stNone, &value, nullptr, false);
    vcl::Variant back;
    ds_.GetColumn(true, false, 0, false, nullptr, &back, stNone);
    return back;
  }
  uint8_t PutErrorKind(const vcl::Variant& value) {
    try {
      ds_.PutColumn(true, 0, stNone, &value, nullptr, false);
    } catch (const SaException& e) {
      return e.ErrorKind();
    }
    // Stands for "nothing was thrown"; it must stay different from every error kind that is
    // compared with it.
    return 255;
  }
};

TEST_F(PutColumnTest, DecimalsAreCutToTheScaleButNeverLoseIntegerDigits) {
  Open("decimal(5,2)");
  // Digits beyond the scale are cut and not rounded, otherwise this would be 123.46.
  EXPECT_EQ(VariantToText(PutAndRead(vcl::Variant(vcl::StrToBcd("123.456")))), "123.45");
  EXPECT_EQ(VariantToText(PutAndRead(vcl::Variant(-0.5))), "-0.5");
  // decimal(5,2) leaves three digits before the point, and 1234.5 needs four. Dropping one would
  // change the amount, so the value is refused.
  EXPECT_EQ(PutErrorKind(vcl::Variant(vcl::StrToBcd("1234.5"))), kSaValueError);
  EXPECT_EQ(PutErrorKind(vcl::Variant("abc")), kSaValueError);

  // Written through the cursor, the value reaches the table.
  const vcl::Variant value(vcl::StrToBcd("99.999"));
  ds_.PutColumn(true, 0, stNone, &value, nullptr, false);
  ds_.InsertRow();
  EXPECT_EQ(ds_.RowsAffected(), 1);
  // Rounding 99.999 would have given 100.00, so the table confirms the cut as well.
  EXPECT_EQ(Scalar("select c from p"), "99.99");
}

TEST_F(PutColumnTest, TextLongerThanTheColumnIsRefusedNotCut) {
  Open("varchar(5)");
  EXPECT_EQ(PutAndRead(vcl::Variant("abcde")).AsString(), "abcde");
  EXPECT_EQ(PutErrorKind(vcl::Variant("abcdef")), kSaValueError);
  // Open has already created p, so the fixed-length case needs its own table and a newly opened
  // cursor.
  ds_.CloseCursor();
  Exec("create table q (c char(3) null)");
  ds_.OpenCursor("select c from q", kSaCursorDynamicScroll, nullptr);
  EXPECT_EQ(PutAndRead(vcl::Variant("abc")).AsString(), "abc");
  // The fixed-character data area is the limit.
  EXPECT_EQ(PutErrorKind(vcl::Variant("abcdefgh")), kSaValueError);
  // After a refused value the column takes a fitting one again once the lengths are restored.
  ds_.RestoreLengths();
  EXPECT_EQ(PutAndRead(vcl::Variant("xyz")).AsString(), "xyz");
}

TEST_F(PutColumnTest, NullAndDatesBeforeTheEpoch) {
  Open("timestamp");
  EXPECT_DOUBLE_EQ(PutAndRead(vcl::Variant::FromDate(-1.25)).AsDateTime(), -1.25);
  EXPECT_TRUE(PutAndRead(vcl::Variant::Null()).IsNull());
  // An empty Variant is written as null, the same as an explicit one.
  EXPECT_TRUE(PutAndRead(vcl::Variant()).IsNull());
}

TEST_F(CursorTest, ParametersTakeTheTypeOfTheirValues) {
  Exec("create table r (i integer null, s varchar(40) null, d timestamp null, n decimal(8,3) null, "
       "b bit null, g bigint null)");
  std::vector<TSaParam> params;
  // One value for each column of r, in column order, because the question marks are filled by
  // position and not by name.
  const vcl::Variant values[] = {vcl::Variant(int32_t{42}), vcl::Variant("it's"),
                                 vcl::Variant::FromDate(-1.25), vcl::Variant(vcl::StrToBcd("-12.5")),
                                 vcl::Variant(true), vcl::Variant(static_cast<long long>(1) << 40)};
  for (int i = 0; i < 6; ++i) {
    params.emplace_back("P" + std::to_string(i), false);
    params.back().SetValue(values[i]);
  }
  ds_.Execute("insert into r values (?, ?, ?, ?, ?, ?)", &params);
  EXPECT_EQ(ds_.RowsAffected(), 1);
  // Only the first value changes, so the second row is equal to the first except for its null. The
  // count below is 1 only if that null was really written.
  params[0].SetValue(vcl::Variant::Null());
  ds_.Execute("insert into r values (?, ?, ?, ?, ?, ?)", &params);

  // 1099511627776 is 1 shifted left by 40 and needs more than 32 bits. The quote in it's arrives
  // as data without being escaped by the caller.
  EXPECT_EQ(Scalar("select count(*) from r where i = 42 and s = 'it''s' and n = -12.5 and b = 1 "
                   "and g = 1099511627776"),
            "1");
  EXPECT_EQ(Scalar("select count(*) from r where i is null"), "1");
  ds_.OpenCursor("select d from r where i = 42", kSaCursorNoScroll, nullptr);
  ASSERT_EQ(ds_.Fetch(true, false, 1), kSaFetchRow);
  vcl::Variant d;
  ds_.GetColumn(true, true, 0, false, nullptr, &d, stNone);
  EXPECT_DOUBLE_EQ(d.AsDateTime(), -1.25);
}

TEST_F(CursorTest, OverlongStringParametersAreRefused) {
  Exec("create table l (s long varchar null)");
  std::vector<TSaParam> params;
  params.emplace_back("s", false);
  params[0].SetValue(vcl::Variant(std::string(40000, 'x')));
  try {
    ds_.Execute("insert into l values (?)", &params);
    FAIL() << "a 40000-character parameter was written";
  } catch (const SaException& e) {
    EXPECT_EQ(e.ErrorKind(), kSaValueError);
  }
  // The descriptor was set up with its length capped at 32764 and not at 40000, so the value is
  // refused instead of being sent cut short.
  EXPECT_EQ(ds_.InDa()->sqlvar[0].sqllen, 32764);
  EXPECT_EQ(SQLTYPE_CODE(ds_.InDa()->sqlvar[0].sqltype), SQLTYPE_VARCHAR);
  // 32761 characters fit within that length and must arrive complete.
  params[0].SetValue(vcl::Variant(std::string(32761, 'x')));
  ds_.Execute("insert into l values (?)", &params);
  EXPECT_EQ(Scalar("select length(s) from l"), "32761");
}

TEST_F(SaDbTest, TheOldestGenerationWritesBooleanParametersAsTinyIntegers) {
  TempDir folder;
  CopyBridgeAs(folder.path(), sa50);
  db_.SetSaVersion(sa50);
  db_.SetSaSysDllPath(folder.path());
  db_.SetActive(true);
  Exec("create table t (b tinyint null)");
  TSaDsBase ds;
  ds.SetDbBase(&db_.DbBase());
  std::vector<TSaParam> params;
  params.emplace_back("b", false);
  for (bool value : {true, false}) {
    // The same parameter changes value between runs, and the type is checked each time, so true
    // and false are both seen to go out as tiny integers.
    params[0].SetValue(vcl::Variant(value));
    ds.Execute("insert into t values (?)", &params);
    EXPECT_EQ(SQLTYPE_CODE(ds.InDa()->sqlvar[0].sqltype), SQLTYPE_TINYINT);
  }
  // true is stored as 1 and false as 0, which makes the sum 1.
  EXPECT_EQ(Scalar("select sum(b) from t"), "1");
}

TEST_F(CursorTest, AStatementOfAClosedConnectionIsNeverRunOnTheNextOne) {
  Exec("create table a (v varchar(10))");
  Exec("create table b (v varchar(10))");
  const std::string insert_a = "insert into a values ('a')";
  // Leaves ds_ with a prepared statement that belongs to this connection.
  ds_.Execute(insert_a, nullptr);
  TSaDsBase reader;
  reader.SetDbBase(&db_.DbBase());
  reader.OpenCursor("select v from a", kSaCursorNoScroll, nullptr);
  // A changed setting closes the connection without telling the cursors.
  db_.SetConnectParams(db_.ConnectParams());
  // The cursor went with its connection, and reading on reports no row instead of raising an
  // error.
  EXPECT_EQ(reader.Fetch(true, false, 1), kSaFetchNoRow);
  db_.SetActive(true);
  TSaDsBase other;  // takes the statement numbers of the new connection
  other.SetDbBase(&db_.DbBase());
  // This may be given the very number ds_ still remembers. If ds_ ran that number without
  // preparing again, 'b' would be inserted twice and 'a' only once.
  other.Execute("insert into b values ('b')", nullptr);
  ds_.Execute(insert_a, nullptr);
  EXPECT_EQ(Scalar("select count(*) from a"), "2");
  EXPECT_EQ(Scalar("select count(*) from b"), "1");
  // The same object and the same query are usable again once the cursor is opened on the new
  // connection.
  reader.OpenCursor("select v from a", kSaCursorNoScroll, nullptr);
  ASSERT_EQ(reader.Fetch(true, false, 1), kSaFetchRow);
  EXPECT_EQ(reader.ColumnText(0), "a");
}

TEST_F(CursorTest, StatementsWithoutResultColumnsDescribeNone) {
  Exec("create table e (i integer)");
  ds_.Execute("insert into e values (1)", nullptr);
  std::vector<TSaColumn> columns;
  // The insert has no result columns, so the description must give 0 and an empty list.
  EXPECT_EQ(ds_.DescribeColumns(columns), 0);
  EXPECT_TRUE(columns.empty());
}

TEST_F(CursorTest, TheSameQueryIsPreparedOnceAndCursorNamesNeverRepeat) {
  Exec("create table o (i integer)");
  Exec("insert into o values (1)");
  const std::string sql = "select i from o";
  ds_.OpenCursor(sql, kSaCursorDynamicScroll, nullptr);
  const int16_t statement = ds_.StmtNo();
  const std::string cursor = ds_.CursorName();
  ASSERT_EQ(ds_.Fetch(true, false, 1), kSaFetchRow);
  // Opened again with the same text and without closing first: the prepared statement and the
  // cursor name are kept, and only the position starts over.
  ds_.OpenCursor(sql, kSaCursorDynamicScroll, nullptr);
  EXPECT_EQ(ds_.StmtNo(), statement);
  EXPECT_EQ(ds_.CursorName(), cursor);
  EXPECT_EQ(ds_.Fetch(true, false, 1), kSaFetchRow) << "positioned before the first row again";

  TSaDsBase other;
  other.SetDbBase(&db_.DbBase());
  other.OpenCursor(sql, kSaCursorDynamicScroll, nullptr);
  // Both cursors are open on one connection, where a cursor is addressed by its name, so equal
  // names would clash even for the same query.
  EXPECT_NE(other.CursorName(), cursor);
  EXPECT_EQ(other.CursorName().front(), 's');
}

}  // namespace
}  // namespace sadata_test
