// DECIMAL / NUMERIC columns keep every digit: written as literals or as
// packed host variables, read back as text, packed or whole numbers;
// compared, sorted and summed by value; tables made with SQLite directly
// are declared that way at connect. Parameters take their column's type.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sqlite_handles.h"
#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

std::vector<std::string> Column(const Rows& rows) {
  std::vector<std::string> column;
  for (const auto& row : rows) column.push_back(row.empty() ? "" : row[0]);
  return column;
}

// Packs "-1234.5" style digits (no point) for precision p: a leading 0
// nibble for an even precision, the sign last.
std::vector<unsigned char> Pack(const std::string& digits, bool negative, int precision) {
  std::vector<unsigned char> packed(static_cast<size_t>(precision / 2 + 1), 0);
  std::string all = std::string(static_cast<size_t>(precision) - digits.size(), '0') + digits;
  size_t nibble = precision % 2 == 0 ? 1 : 0;
  for (char c : all) {
    auto d = static_cast<unsigned char>(c - '0');
    packed[nibble / 2] |= nibble % 2 == 0 ? static_cast<unsigned char>(d << 4) : d;
    ++nibble;
  }
  packed.back() |= negative ? 13 : 12;
  return packed;
}

class ExactDecimalTest : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    ASSERT_EQ(c_.Exec("create table d (id integer, a decimal(25,3), b numeric(38))"), 0)
        << c_.Message();
  }
  // Fetches `sql`'s one value into a host variable of type and length;
  // *code is the fetch's SQL code.
  SQLDA* Fetch(const std::string& sql, int16_t type, int16_t length, int* code) {
    short number = c_.Prepare(sql);
    SQLDA* da = FilledDescriptor(1, static_cast<int16_t>(type | 1), length);
    dbpp_select(&c_.ca, nullptr, nullptr, &number, nullptr, da);
    *code = c_.ca.sqlcode;
    c_.Drop(number);
    return da;
  }
};

TEST_F(ExactDecimalTest, EveryDigitIsKeptHoweverTheValueComes) {
  struct Case {
    const char* insert;  // values of (id, a, b)
    const char* a;       // a and b read back as text
    const char* b;
  } cases[] = {
      {"1, 1234567890123456789012.345, 12345678901234567890123456789012345678",
       "1234567890123456789012.345", "12345678901234567890123456789012345678"},
      {"2, -1234567890123456789012.345, -99999999999999999999999999999999999999",
       "-1234567890123456789012.345", "-99999999999999999999999999999999999999"},
      {"3, '0.001', 0", "0.001", "0"},
      {"4, 12.5 - 0.25, 7", "12.25", "7"},  // arithmetic gives a double, written back as text
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c_.Exec(std::string("insert into d values (") + c.insert + ")"), 0) << c_.Message();
    const std::string id = std::string(c.insert).substr(0, 1);
    EXPECT_EQ(c_.Rows("select a, b from d where id = " + id),
              (Rows{{c.a, c.b}}))
        << c.insert;
  }

  // As a packed host variable, input and output.
  short insert = c_.Prepare("insert into d (id, a) values (5, ?)");
  SQLDA* in = alloc_sqlda(1);
  in->sqld = 1;
  in->sqlvar[0].sqltype = SQLTYPE_DECIMAL | 1;
  in->sqlvar[0].sqllen = 25 + 256 * 3;
  ASSERT_NE(fill_sqlda(in), nullptr);
  const auto packed = Pack("9876543210987654321098765", true, 25);
  std::memcpy(in->sqlvar[0].sqldata, packed.data(), packed.size());
  *in->sqlvar[0].sqlind = 0;
  dbpp_execute_into(&c_.ca, nullptr, nullptr, &insert, in, nullptr);
  ASSERT_EQ(c_.ca.sqlcode, 0) << c_.Message();
  free_filled_sqlda(in);
  c_.Drop(insert);
  EXPECT_EQ(c_.Scalar("select a from d where id = 5"), "-9876543210987654321098.765");
  int code = 0;
  SQLDA* out = Fetch("select a from d where id = 1", SQLTYPE_DECIMAL, 25 + 256 * 3, &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(std::memcmp(out->sqlvar[0].sqldata, Pack("1234567890123456789012345", false, 25).data(), 13), 0);
  free_filled_sqlda(out);

  // As whole numbers: cut toward zero exactly, or out of range.
  ASSERT_EQ(c_.Exec("insert into d (id, a) values (6, '9223372036854775807.999')"), 0);
  out = Fetch("select a from d where id = 6", SQLTYPE_BIGINT, 8, &code);
  ASSERT_EQ(code, 0);
  int64_t whole = 0;
  std::memcpy(&whole, out->sqlvar[0].sqldata, sizeof whole);
  EXPECT_EQ(whole, INT64_MAX);
  free_filled_sqlda(out);
  out = Fetch("select a from d where id = 1", SQLTYPE_BIGINT, 8, &code);
  EXPECT_EQ(code, -158);
  free_filled_sqlda(out);
}

TEST_F(ExactDecimalTest, ComparedSortedAndSummedByValue) {
  ASSERT_EQ(c_.Exec("insert into d (id, a) values (1, '9.5'); insert into d (id, a) values (2, 10);"
                    "insert into d (id, a) values (3, '12.50'); insert into d (id, a) values (4, -0.25);"
                    "insert into d (id, a) values (5, 1234567890123456789012.345);"
                    "insert into d (id, a) values (6, 0.1); insert into d (id, a) values (7, 0.2);"
                    "insert into d (id, a) values (8, null)"),
            0)
      << c_.Message();
  const std::vector<std::string> sorted = {"<null>", "-0.25", "0.1", "0.2", "9.5",
                                           "10", "12.50", "1234567890123456789012.345"};
  EXPECT_EQ(Column(c_.Rows("select a from d order by a")), sorted);
  struct Query {
    const char* sql;
    const char* value;
  } queries[] = {
      {"select count(*) from d where a = 12.5", "1"},
      {"select count(*) from d where a > 9.75", "3"},
      {"select count(*) from d where a = 1234567890123456789012.3450", "1"},
      {"select count(*) from d where a = 1234567890123456789012.344", "0"},
      {"select min(a) || ' ' || max(a) from d", "-0.25 1234567890123456789012.345"},
      {"select sum(a) from d", "1234567890123456789044.395"},
      {"select sum(a) from d where a < 1", "0.05"},
      {"select sum(a) from d where id = 2", "10"},
      {"select avg(a) from d where id in (1, 2)", "9.75"},
      {"select avg(a) from d where id in (1, 2, 3)", "10.66666667"},
      {"select a * 2 from d where id = 1", "19"},
      {"select group_concat(s, ' ') from (select sum(a) over (order by id rows 1 preceding) as s"
       " from d where id < 4)",
       "9.5 19.5 22.50"},
  };
  for (const Query& q : queries) EXPECT_EQ(c_.Scalar(q.sql), q.value) << q.sql;
  // An index orders by value too, and stays sound.
  ASSERT_EQ(c_.Exec("create index d_a on d (a)"), 0) << c_.Message();
  EXPECT_EQ(c_.Scalar("select id from d where a = 12.5"), "3");
  EXPECT_EQ(Column(c_.Rows("select a from d where a > 0 order by a desc")),
            (std::vector<std::string>{"1234567890123456789012.345", "12.50", "10", "9.5", "0.2",
                                      "0.1"}));
  EXPECT_EQ(c_.Scalar("pragma integrity_check"), "ok");
  // Equal values are one, however they are written.
  ASSERT_EQ(c_.Exec("insert into d (id, a) values (9, '12.500')"), 0);
  EXPECT_EQ(c_.Scalar("select count(distinct a) from d"), "7");
  EXPECT_EQ(c_.Scalar("select count(*) from d where a = 12.5"), "2");
}

// A table made with SQLite itself holds its decimals as doubles; the first
// connect declares it exactly and converts them, without firing its
// triggers, once.
TEST_F(ExactDecimalTest, TableMadeWithSqliteItselfIsDeclaredExactlyAtConnect) {
  {
    plat::SqliteConnection db;
    ASSERT_EQ(db.Open(file_, SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "create table old (id integer primary key, a decimal(25,3), n varchar(9));"
                           "create index old_a on old (a);"
                           "create table log (what text);"
                           "create trigger old_changed after update on old"
                           " begin insert into log values (new.id); end;"
                           "insert into old values (1, 12.5, 'x'), (2, 100, 'y'), (3, 1e20, 'z'),"
                           " (4, null, 'w'), (5, -0.75, 'v');"
                           // Stored in the order of its key: left as it is.
                           "create table keyed (k decimal(10,2) primary key) without rowid;"
                           "insert into keyed values (1.5)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db.get());
  }
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_))) << c.Message();
  EXPECT_EQ(c.Scalar("select typeof(a) || ' ' || a from old where id = 1"), "text 12.5");
  EXPECT_EQ(Column(c.Rows("select id from old order by a")),
            (std::vector<std::string>{"4", "5", "1", "2", "3"}));
  EXPECT_EQ(c.Scalar("select count(*) from old where a = 100000000000000000000"), "1");
  EXPECT_EQ(c.Scalar("select count(*) from log"), "0") << "the conversion fired the trigger";
  ASSERT_EQ(c.Exec("insert into old (id, a) values (6, 1234567890123456789012.345)"), 0);
  EXPECT_EQ(c.Scalar("select a from old where id = 6"), "1234567890123456789012.345");
  ASSERT_EQ(c.Exec("update old set n = 'u' where id = 1; commit"), 0);
  EXPECT_EQ(c.Scalar("select count(*) from log"), "1") << "the trigger is still there";
  EXPECT_EQ(c.Scalar("select typeof(k) from keyed"), "real");
  EXPECT_EQ(c.Scalar("pragma integrity_check"), "ok");

  const std::string version = c.Scalar("pragma schema_version");
  Client again;
  ASSERT_TRUE(again.Connect(SaLogin(file_))) << again.Message();
  EXPECT_EQ(again.Scalar("pragma schema_version"), version) << "declared once only";
}

// The describe gives a parameter the type of the column it goes to.
TEST_F(ExactDecimalTest, ParametersAreDescribedWithTheirColumnsTypes) {
  ASSERT_EQ(c_.Exec("create table p (id integer, amount decimal(5,2), name varchar(20),"
                    " memo long varchar); create table q (id integer, code char(4))"),
            0);
  constexpr int kOpen = -1;
  struct Expected {
    int type;  // kOpen: left to the caller
    int length;
  };
  struct Case {
    const char* sql;
    std::vector<Expected> params;
  } cases[] = {
      {"insert into p (id, amount, memo, name) values (?, ?, ?, 'x')",
       {{497, 4}, {485, 5 + 2 * 256}, {kOpen, 0}}},
      {"update dorvik.p set amount = ? where id = ?", {{485, 5 + 2 * 256}, {497, 4}}},
      {"select * from p a join q b on a.id = b.id where a.amount > ? and ? = code",
       {{485, 5 + 2 * 256}, {453, 5}}},
      // Which id: both tables have one, and scopes are not followed.
      {"select * from p where exists (select 1 from q where id = ?)", {{kOpen, 0}}},
      {"select * from p where amount + 1 = ? or name = upper(?)", {{kOpen, 0}, {kOpen, 0}}},
      {"insert into p (id, amount) values (?, ? + 1), (?, 2)", {{497, 4}, {kOpen, 0}, {497, 4}}},
  };
  for (const Case& c : cases) {
    short number = c_.Prepare(c.sql);
    ASSERT_EQ(c_.ca.sqlcode, 0) << c.sql << ": " << c_.Message();
    SQLDA* in = alloc_sqlda(5);
    dbpp_describe(&c_.ca, nullptr, nullptr, &number, in, SQLANY_DESCRIBE_INPUT);
    ASSERT_EQ(in->sqld, static_cast<int>(c.params.size())) << c.sql;
    for (size_t i = 0; i < c.params.size(); ++i) {
      const SQLVAR& v = in->sqlvar[i];
      const bool open = c.params[i].type == kOpen;
      EXPECT_EQ(*v.sqlind, open ? SQLANY_DESCRIBE_TYPE_OPEN : SQLANY_DESCRIBE_PROC_IN)
          << c.sql << " #" << i;
      EXPECT_EQ(v.sqltype, open ? SQLTYPE_STRING | 1 : c.params[i].type) << c.sql << " #" << i;
      EXPECT_EQ(v.sqllen, c.params[i].length) << c.sql << " #" << i;
    }
    free_sqlda(in);
    c_.Drop(number);
  }
}

}  // namespace
}  // namespace sqlany_test
