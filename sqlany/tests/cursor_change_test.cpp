// Inserting, updating and deleting rows through an open cursor, the way
// the data components do it.
#include <gtest/gtest.h>

#include <cstring>

#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

// An owner-qualified table with a row-id key and a default, one committed
// row, and a cursor open over it with an expression column at the end.
class CursorChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = MakeSaDatabase(dir_, "main.db");
    ASSERT_TRUE(c_.Connect(SaLogin(file_))) << c_.Message();
    ASSERT_EQ(c_.Exec("grant connect to dorvik;"
                      "create table dorvik.booking (booking_id int default autoincrement "
                      "primary key, status char(1) not null default 'N', note varchar(20), "
                      "seats integer);"
                      "insert into dorvik.booking (note, seats) values ('aisle', 1);"
                      "commit"),
              0)
        << c_.Message();
  }
  void TearDown() override {
    // Nonzero while a prepared statement is left to drop. The descriptors below may be null, as
    // free_sqlda ignores that.
    if (number_) c_.Drop(number_);
    free_filled_sqlda(in_);
    free_filled_sqlda(out_);
  }

  // Opens kCursor over sql and gives in_ and out_ one string variable per
  // column (out_ gets room for every column's text).
  void Open(const std::string& sql) {
    number_ = c_.Prepare(sql);
    ASSERT_EQ(c_.ca.sqlcode, 0) << c_.Message();
    dbpp_open(&c_.ca, kCursor, nullptr, nullptr, &number_, nullptr, 0, 0, 0);
    ASSERT_EQ(c_.ca.sqlcode, 0) << c_.Message();
    // Both descriptors get the same layout. Type and length are overwritten between the describe
    // and fill_sqlda, because fill_sqlda sizes the storage from them: 40 bytes a column, so 39
    // characters and a terminator.
    for (SQLDA** da : {&in_, &out_}) {
      *da = alloc_sqlda(8);
      dbpp_describe_cursor(&c_.ca, kCursor, *da, SQLANY_DESCRIBE_OUTPUT);
      for (int i = 0; i < (*da)->sqld; ++i) {
        (*da)->sqlvar[i].sqltype = SQLTYPE_STRING | 1;
        (*da)->sqlvar[i].sqllen = 40;
      }
      fill_sqlda(*da);
    }
  }
  // Needs Open first, and a column whose sqldata has not been set to null; text may hold 39
  // characters at most.
  void Set(int column, const char* text) {
    SQLVAR& var = in_->sqlvar[column];
    *var.sqlind = text ? 0 : -1;
    std::strcpy(static_cast<char*>(var.sqldata), text ? text : "");
  }
  static std::vector<std::string> Texts(const SQLDA* da) {
    std::vector<std::string> texts;
    for (int i = 0; i < da->sqld; ++i) {
      const SQLVAR& var = da->sqlvar[i];
      // The indicator decides, since the data of a NULL keeps whatever was there before.
      texts.push_back(*var.sqlind < 0 ? "<null>" : static_cast<const char*>(var.sqldata));
    }
    return texts;
  }
  // Returns the SQL code: 0 for a row, 100 when there is none at that place. An absolute -1 is the
  // last row and a relative 0 reads the current one again.
  int Fetch(unsigned short kind, int offset) {
    dbpp_fetch(&c_.ca, kCursor, kind, offset, out_, 0, 0);
    return c_.ca.sqlcode;
  }

  static inline char kCursor[] = "booking_cursor";
  testing_gw::TempDir dir_;
  std::string file_;
  Client c_;
  short number_ = 0;
  SQLDA* in_ = nullptr;
  SQLDA* out_ = nullptr;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(CursorChangeTest, InsertReadsBackTheKeyAndDefaultTheDatabaseAssigned) {
  Open("select booking_id, status, note, seats, seats * 2 as twice from dorvik.booking");
  Set(0, nullptr);  // NULL key: the database numbers the row
  in_->sqlvar[1].sqldata = nullptr;  // no data address: left out, the default applies
  Set(2, nullptr);
  Set(3, "4");
  Set(4, "99");  // an expression: not inserted, echoed back
  dbpp_put_into(&c_.ca, kCursor, in_, out_);
  ASSERT_EQ(c_.ca.sqlcode, 0) << c_.Message();
  EXPECT_EQ(c_.ca.sqlerrd[2], 1);
  // Key 2 follows SetUp's row, N is the column default, and 99 shows an echo: computing seats * 2
  // would give 8.
  EXPECT_EQ(Texts(out_), (std::vector<std::string>{"2", "N", "<null>", "4", "99"}));

  // The row joined the cursor's rows at the end.
  EXPECT_EQ(Fetch(SQLANY_FETCH_ABSOLUTE, -1), 0);
  EXPECT_EQ(Texts(out_)[0], "2");
  EXPECT_EQ(Fetch(SQLANY_FETCH_RELATIVE, 1), 100);

  Client other;
  ASSERT_TRUE(other.Connect(SaLogin(file_)));
  // The insert is still inside c_'s transaction; the other connection counts only SetUp's row
  // until the commit below.
  EXPECT_EQ(other.Scalar("select count(*) from dorvik.booking"), "1") << "not committed yet";
  dbpp_commit(&c_.ca, 0);
  ASSERT_EQ(c_.ca.sqlcode, 0);
  EXPECT_EQ(other.Rows("select booking_id, status, note, seats from dorvik.booking "
                       "where booking_id = 2"),
            (Rows{{"2", "N", "<null>", "4"}}));
}

TEST_F(CursorChangeTest, OneDescriptorCarriesTheRowInAndOut) {
  Open("select booking_id, note, status from booking");
  Set(0, nullptr);
  Set(1, "window");
  Set(2, "A");
  // in_ is both source and target, so the NULL key it sends is overwritten by the assigned 2.
  dbpp_put_into(&c_.ca, kCursor, in_, in_);
  ASSERT_EQ(c_.ca.sqlcode, 0) << c_.Message();
  EXPECT_EQ(Texts(in_), (std::vector<std::string>{"2", "window", "A"}));

  Set(2, nullptr);  // NULL into a NOT NULL column: refused, nothing inserted
  dbpp_put_into(&c_.ca, kCursor, in_, nullptr);
  EXPECT_EQ(c_.ca.sqlcode, -195) << c_.Message();
  dbpp_rollback(&c_.ca, 0);
  // The rollback undoes the window row as well, leaving only the row SetUp committed.
  EXPECT_EQ(c_.Scalar("select count(*) from booking"), "1");
}

TEST_F(CursorChangeTest, CursorsWithoutOneBaseTableAreRefused) {
  ASSERT_EQ(c_.Exec("create table seat (booking_id integer, seat_no integer);"
                    "create view booked as select b.note, s.seat_no from booking b "
                    "join seat s on s.booking_id = b.booking_id"),
            0)
      << c_.Message();
  // A join, a comma join, a view over a join, a select with no table and one from dummy: the
  // cursor must refuse an insert through each.
  for (const char* sql : {"select b.booking_id, s.seat_no from booking b join seat s "
                          "on s.booking_id = b.booking_id",
                          "select b.note from booking b, seat s", "select * from booked",
                          "select 1 as one", "select dummy_col from dummy"}) {
    SCOPED_TRACE(sql);
    Open(sql);
    Set(0, "1");
    dbpp_put_into(&c_.ca, kCursor, in_, nullptr);
    EXPECT_EQ(c_.ca.sqlcode, -134);
    EXPECT_NE(c_.Message().find("changes through a cursor"), std::string::npos) << c_.Message();
    dbpp_close(&c_.ca, kCursor);
    c_.Drop(number_);
    // Cleared like the pointers below, so the next Open starts afresh and TearDown does not drop
    // or free the same things again.
    number_ = 0;
    free_filled_sqlda(in_);
    free_filled_sqlda(out_);
    in_ = out_ = nullptr;
  }
  EXPECT_EQ(c_.Scalar("select count(*) from seat"), "0");
}

TEST_F(CursorChangeTest, UpdateAndDeleteTheCurrentRow) {
  ASSERT_EQ(c_.Exec("insert into booking (note, seats) values ('middle', 2);"
                    "insert into booking (note, seats) values ('window', 3); commit"),
            0);
  Open("select booking_id, note, seats from dorvik.booking order by booking_id");

  // The cursor is open but stands before its first row, so there is no current row to change.
  dbpp_update(&c_.ca, kCursor, in_);
  EXPECT_EQ(c_.ca.sqlcode, -197) << "before the first row";
  dbpp_delete(&c_.ca, kCursor, nullptr, nullptr);
  EXPECT_EQ(c_.ca.sqlcode, -197);

  ASSERT_EQ(Fetch(SQLANY_FETCH_ABSOLUTE, 2), 0);
  Set(0, "20");  // the key moves too
  Set(1, nullptr);
  in_->sqlvar[2].sqldata = nullptr;  // left out: keeps its value
  dbpp_update(&c_.ca, kCursor, in_);
  ASSERT_EQ(c_.ca.sqlcode, 0) << c_.Message();
  EXPECT_EQ(c_.ca.sqlerrd[2], 1);
  // The changed row keeps its place in the cursor: key 20 is read again at position 2 although it
  // now sorts after 3.
  ASSERT_EQ(Fetch(SQLANY_FETCH_RELATIVE, 0), 0);
  EXPECT_EQ(Texts(out_), (std::vector<std::string>{"20", "<null>", "2"}));

  ASSERT_EQ(Fetch(SQLANY_FETCH_ABSOLUTE, 1), 0);
  dbpp_delete(&c_.ca, kCursor, nullptr, nullptr);
  ASSERT_EQ(c_.ca.sqlcode, 0) << c_.Message();
  EXPECT_EQ(c_.ca.sqlerrd[2], 1);
  // Row 1 is gone, and one step on reaches the row once numbered 2, now 20.
  ASSERT_EQ(Fetch(SQLANY_FETCH_RELATIVE, 1), 0) << "the row that followed the deleted one";
  EXPECT_EQ(Texts(out_)[0], "20");
  EXPECT_EQ(c_.Rows("select booking_id, note, seats from booking order by booking_id"),
            (Rows{{"3", "window", "3"}, {"20", "<null>", "2"}}));

  // Another connection removed the row under the cursor.
  ASSERT_EQ(Fetch(SQLANY_FETCH_ABSOLUTE, -1), 0);
  // Ends this connection's transaction, so the other one can see the changes and write.
  ASSERT_EQ(c_.Exec("commit"), 0);
  Client other;
  ASSERT_TRUE(other.Connect(SaLogin(file_)));
  ASSERT_EQ(other.Exec("delete from booking where booking_id = 3; commit"), 0);
  // The commit left the cursor open: the code is -197 for a missing row, not the -180 of a closed
  // cursor seen below.
  dbpp_delete(&c_.ca, kCursor, nullptr, nullptr);
  EXPECT_EQ(c_.ca.sqlcode, -197);

  dbpp_close(&c_.ca, kCursor);
  dbpp_update(&c_.ca, kCursor, in_);
  EXPECT_EQ(c_.ca.sqlcode, -180);
}

// An update has to find its base row by key, and this select leaves booking_id out; an insert can
// go without, as the key is numbered by default.
TEST_F(CursorChangeTest, UpdateNeedsTheKeyAmongTheColumns) {
  Open("select note, seats from booking");
  ASSERT_EQ(Fetch(SQLANY_FETCH_ABSOLUTE, 1), 0);
  Set(0, "changed");
  dbpp_update(&c_.ca, kCursor, in_);
  EXPECT_EQ(c_.ca.sqlcode, -134) << c_.Message();
  dbpp_put_into(&c_.ca, kCursor, in_, nullptr);
  EXPECT_EQ(c_.ca.sqlcode, 0) << "insert needs no key" << c_.Message();
}

}  // namespace
}  // namespace sqlany_test
