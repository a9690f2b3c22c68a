// What each kind of cursor promises: the row count after the open (exact
// for scroll cursors, and for no-scroll ones with ROW_COUNTS on), the moves
// it allows, and the rows it shows while the table changes and other
// statements run on the connection meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "sqlany/tests/sqlany_client.h"
#include "testing/BoundedThread.h"

namespace sqlany_test {
namespace {

constexpr unsigned kNoScroll = SQLANY_CURSOR_NO_SCROLL | SQLANY_CURSOR_READONLY;
constexpr unsigned kInsensitive = SQLANY_CURSOR_INSENSITIVE | SQLANY_CURSOR_READONLY;
constexpr unsigned kDynamic = 0;

// One open cursor whose first column is fetched as an int.
class IntCursor {
 public:
  IntCursor(Client& c, const std::string& sql, unsigned options, SQLDA* input = nullptr)
      : c_(c) {
    number_ = c.Prepare(sql);
    EXPECT_EQ(c.ca.sqlcode, 0) << sql << ": " << c.Message();
    dbpp_declare(&c.ca, name_, nullptr, nullptr, &number_, options);
    dbpp_open(&c.ca, name_, nullptr, nullptr, nullptr, input, 0, 0, 0);
    open_code = c.ca.sqlcode;
    open_count = c.ca.sqlerrd[2];
    da_ = FilledDescriptor(1, SQLTYPE_INT | 1, 4);
  }
  ~IntCursor() {
    dbpp_close(&c_.ca, name_);
    c_.Drop(number_);
    free_filled_sqlda(da_);
  }
  // The value fetched, or minus the SQL code when there was no row.
  int Fetch(unsigned short kind = SQLANY_FETCH_RELATIVE, int offset = 1) {
    dbpp_fetch(&c_.ca, name_, kind, offset, da_, 0, 0);
    if (c_.ca.sqlcode != 0) return -c_.ca.sqlcode;
    return *static_cast<int32_t*>(da_->sqlvar[0].sqldata);
  }
  // Every value up to the end.
  std::vector<int> Rest() {
    std::vector<int> values;
    for (int v; (v = Fetch()) >= 0;) values.push_back(v);
    return values;
  }
  char* name() { return name_; }

  int open_code = 0;
  int open_count = 0;

 private:
  Client& c_;
  char name_[16] = "kind_cursor";
  short number_ = 0;
  SQLDA* da_ = nullptr;
};

class CursorKindsTest : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    ASSERT_EQ(c_.Exec("create table r (n integer primary key, v integer);"
                      "insert into r values (1, 10); insert into r values (2, 20);"
                      "insert into r values (3, 30); commit"),
              0)
        << c_.Message();
  }
};

TEST_F(CursorKindsTest, RowCountAfterOpen) {
  struct Case {
    unsigned options;
    bool row_counts;
    const char* where;
    int count;
  } cases[] = {
      {kNoScroll, false, "", -1},           // rows there, their number estimated
      {kNoScroll, false, "where n > 5", 0},  // no row: exactly none
      {kNoScroll, true, "", 3},
      {kNoScroll, true, "where n > 1", 2},
      {kNoScroll, true, "where n > 5", 0},
      {kInsensitive, false, "", 3},
      {kDynamic, false, "where n > 1", 2},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(c_.Exec(k.row_counts ? "SET OPTION ROW_COUNTS = 'ON'" : "SET OPTION ROW_COUNTS = ''"),
              0);
    IntCursor cursor(c_, std::string("select n from r ") + k.where, k.options);
    EXPECT_EQ(cursor.open_code, 0) << c_.Message();
    EXPECT_EQ(cursor.open_count, k.count)
        << "options " << k.options << ", row_counts " << k.row_counts << ", " << k.where;
    EXPECT_EQ(cursor.Rest().size(), static_cast<size_t>(k.count < 0 ? 3 : k.count));
  }
}

TEST_F(CursorKindsTest, CountedRowsTakeTheOpensParameters) {
  ASSERT_EQ(c_.Exec("SET OPTION ROW_COUNTS = 'ON'"), 0);
  SQLDA* in = FilledDescriptor(1, SQLTYPE_INT, 4);
  *static_cast<int32_t*>(in->sqlvar[0].sqldata) = 1;
  *in->sqlvar[0].sqlind = 0;
  IntCursor cursor(c_, "select n from r where n > ?", kNoScroll, in);
  *static_cast<int32_t*>(in->sqlvar[0].sqldata) = 99;  // the open keeps what it was given
  EXPECT_EQ(cursor.open_count, 2);
  EXPECT_EQ(cursor.Rest(), (std::vector<int>{2, 3}));
  free_filled_sqlda(in);
}

TEST_F(CursorKindsTest, NoScrollCursorOnlyMovesForward) {
  IntCursor cursor(c_, "select n from r order by n", kNoScroll);
  EXPECT_EQ(cursor.Fetch(SQLANY_FETCH_ABSOLUTE, 0), -100) << "before the first row";
  EXPECT_EQ(cursor.Fetch(), 1);
  EXPECT_EQ(cursor.Fetch(SQLANY_FETCH_RELATIVE, 0), 1) << "the current row again";
  EXPECT_EQ(cursor.Fetch(SQLANY_FETCH_RELATIVE, -1), 668);
  EXPECT_EQ(c_.Message(), "Cursor is restricted to FETCH NEXT operations");
  EXPECT_EQ(cursor.Fetch(SQLANY_FETCH_ABSOLUTE, 3), 3) << "skips row 2";
  EXPECT_EQ(cursor.Fetch(SQLANY_FETCH_ABSOLUTE, 2), 668);
  EXPECT_EQ(cursor.Fetch(SQLANY_FETCH_ABSOLUTE, -1), 668);
  EXPECT_EQ(cursor.Fetch(), -100);
  EXPECT_EQ(cursor.Fetch(), -100);
}

// The rows of a no-scroll cursor are those of the open, whatever this
// connection or another one changes before they are fetched; the
// connection's other statements see the changes.
TEST_F(CursorKindsTest, NoScrollCursorShowsTheRowsOfTheOpen) {
  Client other;
  ASSERT_TRUE(other.Connect(SaLogin(file_) + ";con=other")) << other.Message();
  IntCursor cursor(c_, "select v from r order by n", kNoScroll);
  EXPECT_EQ(cursor.Fetch(), 10);
  ASSERT_EQ(other.Exec("insert into r values (4, 40); commit"), 0) << other.Message();
  EXPECT_EQ(c_.Scalar("select count(*) from r"), "4") << "a new statement sees it";
  ASSERT_EQ(c_.Exec("update r set v = v + 100"), 0) << c_.Message();
  ASSERT_EQ(c_.Exec("delete from r where n = 3"), 0);
  EXPECT_EQ(cursor.Fetch(), 20);
  EXPECT_EQ(cursor.Rest(), std::vector<int>{30});
  EXPECT_EQ(c_.Scalar("select sum(v) from r"), "370");
}

// Rows moved ahead of the cursor by updates of its index are read once.
TEST_F(CursorKindsTest, UpdatesBehindTheCursorDoNotBringRowsBack) {
  ASSERT_EQ(c_.Exec("create index r_v on r (v)"), 0);
  IntCursor cursor(c_, "select n from r where v > 0 order by v", kNoScroll);
  std::vector<int> read;
  for (int n; (n = cursor.Fetch()) > 0 && read.size() < 10;) {
    read.push_back(n);
    ASSERT_EQ(c_.Exec("update r set v = v + 1000 where n = " + std::to_string(n)), 0);
  }
  EXPECT_EQ(read, (std::vector<int>{1, 2, 3}));
}

TEST_F(CursorKindsTest, ChangesThroughANoScrollCursor) {
  IntCursor cursor(c_, "select n, v from r order by n", kNoScroll);
  SQLDA* values = FilledDescriptor(2, SQLTYPE_INT, 4);
  auto set = [&](int n, int v) {
    *static_cast<int32_t*>(values->sqlvar[0].sqldata) = n;
    *static_cast<int32_t*>(values->sqlvar[1].sqldata) = v;
    *values->sqlvar[0].sqlind = *values->sqlvar[1].sqlind = 0;
  };
  EXPECT_EQ(cursor.Fetch(), 1);
  EXPECT_EQ(cursor.Fetch(), 2);
  set(2, 222);
  dbpp_update(&c_.ca, cursor.name(), values);
  EXPECT_EQ(c_.ca.sqlcode, 0) << c_.Message();
  dbpp_delete(&c_.ca, cursor.name(), nullptr, nullptr);
  EXPECT_EQ(c_.ca.sqlcode, 0) << c_.Message();
  set(9, 90);
  dbpp_put_into(&c_.ca, cursor.name(), values, nullptr);
  EXPECT_EQ(c_.ca.sqlcode, 0) << c_.Message();
  EXPECT_EQ(cursor.Rest(), (std::vector<int>{3, 9})) << "the row after the deleted one, then the new";
  EXPECT_EQ(c_.Rows("select n, v from r order by n"),
            (std::vector<std::vector<std::string>>{{"1", "10"}, {"3", "30"}, {"9", "90"}}));
  free_filled_sqlda(values);
}

// A cancel while a no-scroll cursor waits between fetches must stop only
// the request it was meant for.
TEST_F(CursorKindsTest, CancelledFetchLeavesTheConnectionUsable) {
  IntCursor cursor(c_,
                   "select cast(i as integer) from (with recursive k(i) as (select 1 union all "
                   "select i + 1 from k where i < 300000000) select i from k) "
                   "where i = 1 or i = 300000000",
                   kNoScroll);
  ASSERT_EQ(cursor.Fetch(), 1);
  std::atomic<int> fetched{0};
  testing_gw::BoundedThread fetcher([&] { fetched = cursor.Fetch(); });
  while (fetched == 0 && db_cancel_request(&c_.ca) != 1) {
  }
  fetcher.Join();
  EXPECT_EQ(fetched, 299) << "interrupted";
  EXPECT_EQ(c_.Scalar("select count(*) from r"), "3");
  EXPECT_EQ(c_.Scalar("select 7"), "7");
}

}  // namespace
}  // namespace sqlany_test
