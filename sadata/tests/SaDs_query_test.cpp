// The query dataset over the built bridge and client library: reading a
// result through the fetch window, values of every kind, long values
// through the blob stream, parameters and statements without a result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sadata/SaBlobStream.h"
#include "sadata/SaDs.h"
#include "sadata/tests/sa_fixture.h"
#include "vcl/Bcd.h"
#include "vcl/Variant.h"

namespace sadata_test {
namespace {

// Runs `step`, which must raise SaException kind 1 with `message`.
template <typename Step>
void ExpectUsageError(Step step, const char* message) {
  // A step that returns normally reaches ADD_FAILURE. An exception of another type is not caught
  // here and fails the test by itself.
  try {
    step();
    ADD_FAILURE() << "no exception";
  } catch (const SaException& e) {
    EXPECT_STREQ(e.what(), message);
    EXPECT_EQ(e.ErrorKind(), kSaUsageError);
  }
}

// Gives the tests an open connection and a dataset bound to it, so that a test body sets just the
// statement and the cursor options.
class SaDsTest : public SaDbTest {
 protected:
  void SetUp() override {
    SaDbTest::SetUp();
    db_.SetActive(true);
    ds_.SetSaDb(&db_);
  }
  // Detaches the dataset while it and the connection both still exist.
  void TearDown() override { ds_.SetSaDb(nullptr); }

  // Fills table n with the numbers 1 to `count`, doubled in column twice.
  void MakeNumbers(int count) {
    Exec("create table n (id integer not null primary key, twice integer)");
    std::string sql;
    for (int i = 1; i <= count; ++i) {
      sql += "insert into n values (" + std::to_string(i) + ", " + std::to_string(2 * i) + ");";
      // Sends the inserts in batches of 500, so 3000 rows take six calls; the second condition
      // sends a last, shorter batch, such as the single one for 50 rows.
      if (i % 500 == 0 || i == count) {
        Exec(sql);
        sql.clear();
      }
    }
  }

  TSaDs ds_;
};

TEST_F(SaDsTest, ReadsThousandsOfRowsThroughTheWindow) {
  MakeNumbers(3000);
  ds_.SetOptions({soAutoUnPrepare, soSequenced, soForReadOnly});
  ds_.SetCursorType(cInsensitive);
  // A window far smaller than the result makes the reading slide it many times, which the bookmark
  // check further down depends on.
  ds_.SetInitBufSize(100);
  ds_.SetQuerySql("select id, twice from n order by id");
  ds_.Open();
  EXPECT_EQ(ds_.RecordCount(), 3000);
  int expected = 0;
  vcl::TBookmark mark;
  while (!ds_.Eof()) {
    ++expected;
    // The ids run from 1 without gaps and the query sorts by them, so a row's position, its id and
    // half of its second column must be the same number. A row skipped or shown twice breaks the
    // match at once.
    ASSERT_EQ(ds_.RecNo(), expected);
    ASSERT_EQ(ds_.FieldByName("id").AsInteger(), expected);
    ASSERT_EQ(ds_.FieldByName("TWICE").AsInteger(), 2 * expected);
    if (expected == 1234) mark = ds_.GetBookmark();
    ds_.Next();
  }
  EXPECT_EQ(expected, 3000);
  EXPECT_EQ(ds_.RecordCount(), 3000) << "the count reported at the open";

  // Back to a row long slid out of the window.
  ASSERT_TRUE(ds_.BookmarkValid(mark));
  ds_.GotoBookmark(mark);
  EXPECT_EQ(ds_.RecNo(), 1234);
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 1234);
  ds_.Prior();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 1233);

  // The end: read backward with the positions of the forward reading.
  ds_.Last();
  // Either state of Eof is accepted after Last, as long as the record shown is the final one; the
  // next line then requires its id in both cases.
  EXPECT_TRUE(ds_.Eof() || ds_.FieldByName("id").AsInteger() == 3000);
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 3000);
  EXPECT_EQ(ds_.RecNo(), 3000);
  ds_.Prior();
  EXPECT_EQ(ds_.RecNo(), 2999);
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 2999);

  // Opening forward again starts a new generation: the old mark is gone.
  ds_.First();
  EXPECT_TRUE(ds_.Bof());
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 1);
  EXPECT_FALSE(ds_.BookmarkValid(mark));
  ds_.Close();
}

// The window fills the rows a slide drops with the next rows: nulls, texts
// and long values of one row never show in another, reading either way.
TEST_F(SaDsTest, RowsTheWindowFillsAgainShowOnlyTheirOwnValues) {
  Exec("create table w (id integer primary key, name varchar(20) null, memo long varchar null)");
  // Empty stands for null in these helpers. Names are null at multiples of 3 and memos at even
  // ids, so neighbouring rows differ in what is null. Odd memos differ in length and letter too:
  // row 1 has 201 times "b", row 59 has 259 times "h". A value left over from another row
  // therefore shows.
  auto name = [](int id) { return id % 3 == 0 ? std::string() : "name" + std::to_string(id); };
  auto memo = [](int id) {
    return id % 2 == 0 ? std::string() : std::string(200 + static_cast<size_t>(id), static_cast<char>('a' + id % 26));
  };
  auto quoted = [](const std::string& text) { return text.empty() ? std::string("null") : "'" + text + "'"; };
  for (int id = 1; id <= 60; ++id) {
    Exec("insert into w values (" + std::to_string(id) + ", " + quoted(name(id)) + ", " + quoted(memo(id)) + ")");
  }
  ds_.SetCursorType(cInsensitive);
  // With 60 rows and a window starting at 4, window rows are filled again many times in each
  // direction.
  ds_.SetInitBufSize(4);
  ds_.SetQuerySql("select id, name, memo from w order by id");
  ds_.Open();
  // ASSERT_EQ leaves just this lambda, so a wrong id skips the remaining checks of that row while
  // the calling loop goes on.
  auto check = [&](int id) {
    ASSERT_EQ(ds_.FieldByName("id").AsInteger(), id);
    EXPECT_EQ(ds_.FieldByName("name").IsNull(), name(id).empty()) << id;
    EXPECT_EQ(ds_.FieldByName("name").AsString(), name(id)) << id;
    EXPECT_EQ(ds_.FieldByName("memo").IsNull(), memo(id).empty()) << id;
    EXPECT_EQ(ds_.FieldByName("memo").AsString(), memo(id)) << id;
  };
  for (int id = 1; id <= 60; ++id, ds_.Next()) check(id);
  EXPECT_TRUE(ds_.Eof());
  // Last stands on row 60 itself, so the loop checks before it steps; the Prior after row 1 is
  // what sets Bof.
  ds_.Last();
  for (int id = 60; id >= 1; --id, ds_.Prior()) check(id);
  EXPECT_TRUE(ds_.Bof());
  ds_.Close();

  // The rows a closed window keeps fill the next open: of the same columns
  // in the other order of rows, of a query whose rows are laid out
  // otherwise, and of the first query again.
  for (const char* sql : {"select id, name, memo from w order by id desc",
                          "select memo, name, id from w order by id desc",
                          "select id, name, memo from w order by id"}) {
    SCOPED_TRACE(sql);
    ds_.SetQuerySql(sql);
    ds_.Open();
    // Sorted downward, the nth row has id 61 - n: row 1 shows id 60 and row 60 shows id 1.
    const bool descending = std::string_view(sql).ends_with("desc");
    for (int n = 1; n <= 60; ++n, ds_.Next()) check(descending ? 61 - n : n);
    EXPECT_TRUE(ds_.Eof());
    ds_.Close();
  }
}

// A text field reads up to a zero byte in its value, as its native form
// holds it, by every way it is read.
TEST_F(SaDsTest, ATextReadsUpToAZeroByteInIt) {
  Exec("create table z (v varchar(10))");
  ds_.SetQuerySql("insert into z values (:v)");
  // The explicit length 5 keeps the bytes after the zero; built from the literal alone, the string
  // would end at "ab" and the test would prove nothing.
  ds_.UserParam(0)->SetValue(vcl::Variant(std::string("ab\0cd", 5)));
  ds_.ExecPrepared();
  ds_.SetQuerySql("select v from z");
  ds_.Open();
  vcl::TField& field = ds_.FieldByName("v");
  EXPECT_EQ(field.AsString(), "ab");
  // Starting from "<" shows that the call adds to the text instead of replacing it.
  std::string appended = "<";
  field.AppendAsString(appended);
  EXPECT_EQ(appended, "<ab");
  char native[16] = {};
  ASSERT_TRUE(field.GetData(native));
  EXPECT_STREQ(native, "ab");
  ds_.Close();
}

TEST_F(SaDsTest, AForwardOnlyCursorGrowsTheWindowAndReachesTheEnd) {
  MakeNumbers(50);
  ds_.SetCursorType(cNoScroll);
  ds_.SetInitBufSize(4);
  ds_.SetQuerySql("select id from n order by id");
  ds_.Open();
  // The cursor cannot go back, so Last has to read forward through the 50 rows, and RecNo must
  // come out right from that reading.
  ds_.Last();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 50);
  EXPECT_EQ(ds_.RecNo(), 50);
  // First must show row 1 again, and the rows after it in order, although the cursor has already
  // been read to its end.
  ds_.First();
  for (int expected = 1; expected <= 50; ++expected, ds_.Next()) {
    ASSERT_EQ(ds_.FieldByName("id").AsInteger(), expected);
  }
  EXPECT_TRUE(ds_.Eof());
  ds_.Close();
}

TEST_F(SaDsTest, ANoResultStatementOpensWithoutFieldsAndEmptyResultsAreEof) {
  MakeNumbers(3);
  // Three rows and a condition none of them meets: the result has columns but no record, which
  // gives Eof and position 0 and raises nothing.
  ds_.SetQuerySql("select id from n where id > 10");
  ds_.Open();
  EXPECT_TRUE(ds_.Eof());
  EXPECT_TRUE(ds_.IsEmpty());
  EXPECT_EQ(ds_.RecNo(), 0);
  ds_.Close();

  ds_.SetQuerySql("update n set twice = 0 where id = 1");
  // Open also runs a statement that returns no result; the dataset then has no fields, and the
  // open itself succeeds.
  ds_.Open();
  EXPECT_EQ(ds_.FieldCount(), 0);
  ds_.Close();
}

TEST_F(SaDsTest, ValuesOfEveryKind) {
  Exec("create table v (id integer, name varchar(20), code char(6), amount numeric(12,3),"
       " born date, stamp timestamp, ratio double, big bigint, flag bit, memo long varchar)");
  Exec("insert into v values (1, 'Smith', 'ab', 1234.567, '1899-12-29', '1899-12-29 06:00:00',"
       " 0.5, 1234567890123, 1, 'short')");
  // The amount is the one value besides the id that is not null here. Its whole part is zero, so
  // the minus sign has to survive without a digit before the point.
  Exec("insert into v values (2, null, null, -0.001, null, null, null, null, null, null)");
  ds_.SetQuerySql("select * from v order by id");
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("name").AsString(), "Smith");
  EXPECT_EQ(ds_.FieldByName("code").AsString(), "ab") << "padding dropped";
  EXPECT_EQ(vcl::BcdToStr(ds_.FieldByName("amount").AsBCD()), "1234.567");
  EXPECT_EQ(ds_.FieldByName("born").AsDateTime(), -1.0);
  // A TDateTime counts days from 1899-12-30, and its fraction runs forward within the day even
  // below zero: 1899-12-29 is -1, and 06:00 adds a quarter to the digits, giving -1.25 and not
  // -0.75.
  EXPECT_EQ(ds_.FieldByName("stamp").AsDateTime(), -1.25);
  EXPECT_EQ(ds_.FieldByName("ratio").AsFloat(), 0.5);
  EXPECT_EQ(ds_.FieldByName("big").AsLargeInt(), 1234567890123LL);
  EXPECT_TRUE(ds_.FieldByName("flag").AsBoolean());
  EXPECT_EQ(ds_.FieldByName("memo").AsString(), "short");
  ds_.Next();
  for (const char* name : {"name", "code", "born", "stamp", "ratio", "big", "flag", "memo"}) {
    EXPECT_TRUE(ds_.FieldByName(name).IsNull()) << name;
  }
  EXPECT_EQ(vcl::BcdToStr(ds_.FieldByName("amount").AsBCD()), "-0.001");
  ds_.Close();
}

// A decimal field read as a double gives the double nearest its value, as
// its stored TBcd does, and 0 when null.
TEST_F(SaDsTest, DecimalsReadAsFloatsGiveTheNearestDouble) {
  Exec("create table f (id integer, a numeric(10,2), b numeric(15,0), c numeric(15,6),"
       " d numeric(16,2), e numeric(6,6))");
  // Kept as texts, so the expected double comes from the same digits the database receives. Column
  // d is the hard one: 99999999999999.99 without its point is 9999999999999999, above 2^53
  // (9007199254740992), so a double cannot hold it exactly, and dividing that double by 100 need
  // not give the nearest value.
  const std::vector<std::vector<std::string>> rows = {
      {"12345678.91", "999999999999999", "123456789.123456", "99999999999999.99", "0.999999"},
      {"-0.01", "-999999999999999", "-0.000001", "-12345678901234.56", "-0.000001"},
      {"0", "0", "0", "0", "0"},
      {"0.1", "7", "0.3", "0.07", "0.1"},
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    Exec("insert into f values (" + std::to_string(r + 1) + ", " + rows[r][0] + ", " + rows[r][1] +
         ", " + rows[r][2] + ", " + rows[r][3] + ", " + rows[r][4] + ")");
  }
  // Id 9 sorts the null row behind the four others, where the loop over `rows` leaves off.
  Exec("insert into f values (9, null, null, null, null, null)");
  ds_.SetQuerySql("select a, b, c, d, e from f order by id");
  ds_.Open();
  for (const auto& row : rows) {
    for (int i = 0; i < 5; ++i) {
      const vcl::TField& field = ds_.Fields(i);
      // The comparison is exact on purpose: a result one step away from the nearest double has to
      // fail.
      EXPECT_EQ(field.AsFloat(), std::strtod(row[static_cast<size_t>(i)].c_str(), nullptr))
          << row[static_cast<size_t>(i)];
      EXPECT_EQ(field.AsFloat(), vcl::BcdToDouble(field.AsBCD())) << row[static_cast<size_t>(i)];
    }
    ds_.Next();
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(ds_.Fields(i).IsNull());
    EXPECT_EQ(ds_.Fields(i).AsFloat(), 0.0);
  }
  ds_.Close();
  // With no current record the field reads as 0, as a null does.
  ds_.SetQuerySql("select a from f where id = 0");
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("a").AsFloat(), 0.0) << "no record";
  ds_.Close();
}

// A decimal parameter takes its column's precision and scale (123.456 into
// decimal(5,2) goes in as 123.45), and a decimal(25,3) keeps every digit.
TEST_F(SaDsTest, DecimalParametersTakeTheirColumnsScaleAndKeepEveryDigit) {
  Exec("create table d (id integer, amount decimal(5,2), big decimal(25,3))");
  ds_.SetQuerySql("insert into d (id, amount, big) values (1, :amount, :big)");
  ds_.UserParam(0)->SetValue(vcl::Variant(vcl::StrToBcd("123.456")));
  // This value has 25 digits, more than a double can hold, so it is passed as a TBcd. The first
  // value, 123.456, is cut and not rounded, which would give 123.46.
  ds_.UserParam(1)->SetValue(vcl::Variant(vcl::StrToBcd("-1234567890123456789012.345")));
  ds_.ExecPrepared();
  // The database makes this comparison, so it tests the value as stored, apart from how the
  // dataset reads decimals.
  EXPECT_EQ(Scalar("select count(*) from d where amount = 123.45"), "1");
  ds_.SetQuerySql("select amount, big from d");
  ds_.Open();
  EXPECT_EQ(vcl::BcdToStr(ds_.FieldByName("amount").AsBCD()), "123.45");
  EXPECT_EQ(vcl::BcdToStr(ds_.FieldByName("big").AsBCD()), "-1234567890123456789012.345");
  ds_.Close();
}

TEST_F(SaDsTest, FixedTextWithoutBlankPadding) {
  // Declared before the connection and the dataset, the folder is destroyed after them, when
  // neither needs the file any longer.
  TempDir dir;
  const std::string file = testing_gw::MakeSaDatabase(dir, "nopad.db", false);
  TSaDb db;
  Configure(db, file);
  db.SetActive(true);
  ASSERT_TRUE(db.DbBase().NoBlankPadding());
  TSaDs ds;
  ds.SetSaDb(&db);
  ds.SetQuerySql("create table f (code char(6))");
  ds.ExecImmediate();
  ds.SetQuerySql("insert into f values (:code)");
  ds.UserParam(0)->SetValue(vcl::Variant("ab"));
  ds.ExecPrepared();
  EXPECT_EQ(ds.RowsAffected(), 1);
  ds.SetQuerySql("select code from f");
  ds.Open();
  // The text must come back as "ab", without blanks up to the column's 6 characters, just as from
  // the padded database of the other tests.
  EXPECT_EQ(ds.FieldByName("code").AsString(), "ab");
  ds.Close();
  ds.SetSaDb(nullptr);
}

TEST_F(SaDsTest, LongTextThroughTheBlobStream) {
  Exec("create table l (id integer, memo long varchar)");
  std::string text(70000, ' ');
  // The letters repeat every 26 bytes and 30000 is not a multiple of 26, so a chunk of that size
  // delivered twice or left out shifts the pattern and the comparison fails.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  // A parameter holds at most 32764 bytes: the value goes in as a literal.
  ds_.SetQuerySql("insert into l values (1, '" + text + "')");
  ds_.ExecImmediate();
  ds_.SetQuerySql("insert into l values (2, null)");
  ds_.ExecImmediate();

  ds_.SetQuerySql("select memo from l order by id");
  ds_.Open();
  vcl::TField& memo = ds_.FieldByName("memo");
  EXPECT_EQ(memo.DataType(), vcl::ftMemo);
  {
    // The inner block ends the stream before Next moves to another record.
    std::unique_ptr<vcl::TStream> stream = ds_.CreateBlobStream(memo, vcl::bmRead);
    EXPECT_EQ(stream->Size(), 70000);
    std::string read(70000, '\0');
    int32_t total = 0;
    // Filled reads give 30000, 30000 and 10000, but a shorter read is accepted too. A read of 0
    // before the end stops the test, which would otherwise loop forever.
    while (total < 70000) {
      const int32_t n = stream->Read(read.data() + total, 30000);
      ASSERT_GT(n, 0);
      total += n;
    }
    EXPECT_EQ(stream->Read(read.data(), 10), 0);
    EXPECT_EQ(read, text);
  }
  ds_.Next();
  // A null long value still gives a stream, one of size 0 that reads nothing; the field reference
  // taken on the first row serves here as well.
  std::unique_ptr<vcl::TStream> stream = ds_.CreateBlobStream(memo, vcl::bmRead);
  char byte = 0;
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  ds_.Close();
}

TEST_F(SaDsTest, ParametersKeepTheirValuesAndExecImmediateSendsTheTextAsItIs) {
  MakeNumbers(10);
  ds_.SetQuerySql("select id from n where id >= :low and id <= :high order by id");
  ds_.UserParam(0)->SetValue(vcl::Variant(3));
  ds_.UserParam(1)->SetValue(vcl::Variant(5));
  ds_.Open();
  std::vector<int> ids;
  for (; !ds_.Eof(); ds_.Next()) ids.push_back(ds_.FieldByName("id").AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{3, 4, 5}));

  // The same text again neither closes nor forgets; a new text does both.
  ds_.SetQuerySql("select id from n where id >= :low and id <= :high order by id");
  EXPECT_TRUE(ds_.Active());
  EXPECT_EQ(ds_.UserParam(0)->Value.AsInteger(), 3);
  // The new text still has :low, yet its value is gone. TSaParamList::Parse by itself keeps values
  // by name, so the dataset must drop them when its text changes.
  ds_.SetQuerySql("select id from n where id >= :low order by id");
  EXPECT_FALSE(ds_.Active());
  EXPECT_TRUE(ds_.UserParam(0)->Value.IsEmpty());
  ds_.SetQuerySql("select id from n where id = :Id or id = :ID");
  // The repeated name goes unnoticed when the text is set and is refused at Open, which leaves the
  // dataset closed.
  ExpectUsageError([&] { ds_.Open(); }, "Duplicate parameter name");
  EXPECT_FALSE(ds_.Active());

  // Without parsing, the placeholder reaches the database, which refuses
  // it, so the text was not changed on the way.
  ds_.SetQuerySql("delete from n where id = :id");
  EXPECT_THROW(ds_.ExecImmediate(), SaException);
  // The ten rows are still there, so the refused delete had no effect.
  EXPECT_EQ(Scalar("select count(*) from n"), "10");
}

TEST_F(SaDsTest, RecordsTheFilterRejectsAreNeverShown) {
  MakeNumbers(20);
  ds_.SetInitBufSize(4);
  ds_.SetQuerySql("select id from n order by id");
  // The handler can be set before the open; it takes effect once SetFiltered(true) is called. It
  // reads the candidate record through the dataset passed to it.
  ds_.OnFilterRecord = [](vcl::TDataSet& ds, bool& accept) {
    accept = ds.FieldByName("id").AsInteger() % 3 == 0;
  };
  ds_.Open();
  ds_.SetFiltered(true);
  std::vector<int> ids;
  for (; !ds_.Eof(); ds_.Next()) ids.push_back(ds_.FieldByName("id").AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{3, 6, 9, 12, 15, 18}));
  // The loop ended by trying to go past 18, which stayed the current record, so Prior passes over
  // 17 and 16 and lands on 15.
  ds_.Prior();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 15);

  ds_.OnFilterRecord = [](vcl::TDataSet&, bool& accept) { accept = false; };
  // Turning the filter off and on again applies the new handler to the dataset that is already
  // open.
  ds_.SetFiltered(false);
  ds_.SetFiltered(true);
  EXPECT_TRUE(ds_.Eof());
  EXPECT_TRUE(ds_.IsEmpty());
  ds_.Close();
}

TEST_F(SaDsTest, TableModeRunsItsGeneratedSelectNotTheQuery) {
  ds_.SetDsType(dsTable);
  ds_.SetQuerySql("select 1 as one from sys.sysinfo");
  ds_.Open();  // SELECT * FROM DUMMY
  // The missing column "one" shows that the query text was not run, though it was set; FindField
  // answers null for an unknown name instead of raising.
  EXPECT_EQ(ds_.FindField("one"), nullptr);
  EXPECT_EQ(ds_.FieldCount(), 1);
  EXPECT_FALSE(ds_.Eof());
  ds_.Close();
}

TEST_F(SaDsTest, WithoutAConnectionNothingRuns) {
  // SetUp has opened the connection, so it is closed again first. Open and both ways of executing
  // must then refuse with the same usage error.
  db_.SetActive(false);
  ds_.SetQuerySql("select 1 from sys.sysinfo");
  ExpectUsageError([&] { ds_.Open(); }, "Not connected to database");
  ExpectUsageError([&] { ds_.ExecImmediate(); }, "Not connected to database");
  ExpectUsageError([&] { ds_.ExecPrepared(); }, "Not connected to database");
}

TEST_F(SaDsTest, ClosingTheConnectionClosesTheDataSet) {
  MakeNumbers(3);
  ds_.SetQuerySql("select id from n");
  ds_.Open();
  // The dataset closes but keeps its connection object and its text, so after reconnecting a plain
  // Open works without setting either again.
  db_.SetActive(false);
  EXPECT_FALSE(ds_.Active());
  db_.SetActive(true);
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 1);
}

TEST_F(SaDsTest, StatementsFollowTheTransactionRule) {
  Exec("create table t (id integer)");
  ds_.SetQuerySql("insert into t values (1)");
  ds_.ExecImmediate();
  // Outside a transaction the insert was committed when it succeeded, so this rollback finds
  // nothing to undo and the row stays.
  db_.Rollback();
  EXPECT_EQ(Scalar("select count(*) from t"), "1") << "committed as it succeeded";

  db_.StartTransaction();
  ds_.SetQuerySql("insert into t values (:id)");
  ds_.UserParam(0)->SetValue(vcl::Variant(2));
  ds_.ExecPrepared();
  db_.Rollback();
  EXPECT_EQ(Scalar("select count(*) from t"), "1") << "held back until the rollback";

  db_.StartTransaction();
  // Runs the same insert without setting anything anew: the text and the value 2 have outlasted
  // the rollback.
  ds_.ExecPrepared();
  db_.Commit();
  // A rollback after the commit must change nothing, so the count is the first row plus this one.
  db_.Rollback();
  EXPECT_EQ(Scalar("select count(*) from t"), "2");
}

// A writer that reads a string field's text as a view of the record gets
// what AsString gives; a field the record keeps otherwise has no view.
TEST_F(SaDsTest, TextViewsGiveWhatAsStringGives) {
  Exec("create table t (id integer, name varchar(20), code char(6), memo long varchar)");
  Exec("insert into t values (1, 'Smith', 'ab', 'long')");
  Exec("insert into t values (2, '', '', '')");
  Exec("insert into t values (3, null, null, null)");
  ds_.SetQuerySql("insert into t values (4, :name, 'x', null)");
  // Row 4 puts a zero byte into a name, so the view has to end where AsString does, at "ab".
  ds_.UserParam(0)->SetValue(vcl::Variant(std::string("ab\0cd", 5)));
  ds_.ExecPrepared();
  ds_.SetQuerySql("select * from t order by id");
  ds_.Open();
  std::string_view view;
  for (int id = 1; id <= 4; ++id, ds_.Next()) {
    for (const char* name : {"name", "code"}) {
      vcl::TField& field = ds_.FieldByName(name);
      // A null text also gives a view, an empty one, so rows 2 and 3 look alike here; IsNull is
      // needed to tell them apart. The view is compared before Next moves the record.
      ASSERT_TRUE(ds_.FieldTextView(field, view)) << id << " " << name;
      EXPECT_EQ(view, field.AsString()) << id << " " << name;
      std::string appended;
      ds_.AppendFieldText(field, appended);
      EXPECT_EQ(appended, field.AsString()) << id << " " << name;
    }
    EXPECT_FALSE(ds_.FieldTextView(ds_.FieldByName("id"), view));
    EXPECT_FALSE(ds_.FieldTextView(ds_.FieldByName("memo"), view)) << "a long value is read through its stream";
  }
  ds_.Close();
  ds_.SetQuerySql("select name from t where id = 0");
  ds_.Open();
  // Filled beforehand, so that a call returning true without setting the view would be noticed.
  view = "left";
  ASSERT_TRUE(ds_.FieldTextView(ds_.FieldByName("name"), view));
  EXPECT_EQ(view, "") << "no record";
  ds_.Close();
}

}  // namespace
}  // namespace sadata_test
