// The client library through its C entry points, called the way the
// bridge calls them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "sqlany/tests/sqlany_client.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"

namespace sqlany_test {
namespace {

// Each test gets its own temporary directory and one fresh database file. Connections are left to
// the tests, because many of them check the connect itself or need two at once.
class DblibTest : public ::testing::Test {
 protected:
  DblibTest() : file_(MakeSaDatabase(dir_, "main.db")) {}

  // Must stay declared before file_: members are built in this order, and the constructor makes
  // the database inside this directory.
  testing_gw::TempDir dir_;
  std::string file_;
};

TEST_F(DblibTest, ConnectsOnlyWithTheRightLogin) {
  Client good;
  ASSERT_TRUE(good.Connect(SaLogin(file_) + ";con=cn1")) << good.Message();
  EXPECT_EQ(good.ca.sqlcode, 0);
  // Names match without regard to case, so CN1 selects the connection made as cn1. A name that no
  // connection bears gives -108.
  dbpp_setconnect(&good.ca, const_cast<char*>("CN1"));
  EXPECT_EQ(good.ca.sqlcode, 0);
  dbpp_setconnect(&good.ca, const_cast<char*>("other"));
  EXPECT_EQ(good.ca.sqlcode, -108);
  // The current connection by the name it was made with: a success that
  // leaves nothing of the failure before it.
  dbpp_setconnect(&good.ca, const_cast<char*>("cn1"));
  EXPECT_EQ(good.ca.sqlcode, 0);
  EXPECT_EQ(good.ca.sqlerrml, 0);
  EXPECT_STREQ(good.ca.sqlstate, "00000");
  EXPECT_EQ(good.Message(), "");

  // A wrong password, an unknown user with a good password and no credentials at all must give the
  // same code and text, so the answer does not tell which part was wrong.
  for (std::string login : {"uid=dba;pwd=wrong;dbf=" + file_, "uid=nobody;pwd=" +
                                                                 std::string(kSaPassword) +
                                                                 ";dbf=" + file_,
                            "dbf=" + file_}) {
    Client bad;
    EXPECT_FALSE(bad.Connect(login));
    EXPECT_EQ(bad.ca.sqlcode, -103);
    EXPECT_EQ(bad.Message(), "Invalid user ID or password");
    // The result of the call is dropped on purpose: the code is read from the SQLCA, where -101
    // has to replace the -103 of the connect.
    bad.Exec("select 1");
    EXPECT_EQ(bad.ca.sqlcode, -101) << "no connection after a failed connect";
  }
}

// Two named connections on one SQLCA: every call runs on the one selected
// or connected last, whatever the case of its name; a failed selection
// keeps it; once the current one is closed a call finds none until another
// is selected.
TEST_F(DblibTest, CallsRunOnTheSelectedConnection) {
  // The entry points take a plain char*, hence the cast. The code is returned so that a selection
  // can be checked in one expression.
  auto select = [](Client& c, const char* name) {
    dbpp_setconnect(&c.ca, const_cast<char*>(name));
    return c.ca.sqlcode;
  };
  auto close = [](Client& c, const char* name) {
    dbpp_disconnect(&c.ca, const_cast<char*>(name));
  };
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_) + ";con=first")) << c.Message();
  // The variable serves as a mark of identity: it lives on one connection, so its value tells
  // which connection a later call ran on, and -143 tells that the call ran on one without it.
  ASSERT_EQ(c.Exec("create variable mark varchar(10); set mark = 'first'"), 0) << c.Message();
  ASSERT_TRUE(c.Connect(SaLogin(file_) + ";con=second")) << c.Message();
  EXPECT_EQ(c.Exec("select mark"), -143) << "the connection made last is current";
  ASSERT_EQ(c.Exec("create variable mark varchar(10); set mark = 'second'"), 0);
  // The third connection gets no mark and becomes the current one, so the selection of FIRST below
  // has to switch for the mark to be found.
  ASSERT_TRUE(c.Connect(SaLogin(file_) + ";con=third")) << c.Message();

  EXPECT_EQ(select(c, "FIRST"), 0);
  EXPECT_EQ(c.Scalar("select mark"), "first");
  EXPECT_EQ(select(c, "second"), 0);
  EXPECT_EQ(c.Scalar("select mark"), "second");
  EXPECT_EQ(select(c, "fourth"), -108);
  EXPECT_EQ(c.Scalar("select mark"), "second") << "a failed selection keeps the current one";
  close(c, "third");
  EXPECT_EQ(c.Scalar("select mark"), "second") << "closing another keeps the current one";

  // The word current closes whichever connection is selected, here second. Nothing takes its
  // place: the next call gets -101 although first is still open.
  close(c, "current");
  EXPECT_EQ(c.Exec("select 1"), -101);
  EXPECT_EQ(select(c, "second"), -108) << "closed";
  // The failed selection just before must not fall back to the connection that is still open.
  EXPECT_EQ(c.Exec("select 1"), -101);
  EXPECT_EQ(select(c, "first"), 0);
  EXPECT_EQ(c.Scalar("select mark"), "first");
  // By now only first is left, as third and second were closed one by one; the word all closes it
  // and frees its name.
  close(c, "all");
  EXPECT_EQ(c.Exec("select 1"), -101);
  EXPECT_EQ(select(c, "first"), -108);
  ASSERT_TRUE(c.Connect(SaLogin(file_) + ";con=first")) << "the name is free again";
  // A new connection under an old name starts without the variables of the earlier one, so the
  // mark is unknown again.
  EXPECT_EQ(c.Exec("select mark"), -143);
}

TEST_F(DblibTest, NeverCreatesAMissingDatabase) {
  std::string missing = dir_.File("missing.db");
  Client client;
  EXPECT_FALSE(client.Connect("uid=dba;pwd=x;dbf=" + missing));
  EXPECT_EQ(client.ca.sqlcode, -83);
  EXPECT_EQ(client.Message(), "Specified database not found");
  // An error code alone would not prove the point: the failed connect must not leave a new file
  // behind either.
  EXPECT_NE(::access(missing.c_str(), F_OK), 0);

  // An empty file exists but is no database, so it gets -84 and not the -83 of a missing one. The
  // same client is used again, so a failed connect must not spoil the next attempt.
  testing_gw::WriteFile(dir_.File("not-ours.db"), "");
  EXPECT_FALSE(client.Connect("uid=dba;pwd=x;dbf=" + dir_.File("not-ours.db")));
  EXPECT_EQ(client.ca.sqlcode, -84);
}

TEST_F(DblibTest, RejectsBadConnectionTextsClearly) {
  // The longest text the bridge builds: 2963 characters, ";con=", 31 more.
  std::string longest = SaLogin(file_) + ";logfile=";
  // The filler brings the text to exactly 2963 characters; with 5 for the separator and key and 31
  // for the name it comes to 2999. The login must be shorter than 2963, since the subtraction is
  // unsigned and would wrap around.
  longest += std::string(2963 - longest.size(), 'l') + ";con=" + std::string(31, 'c');
  Client ok;
  EXPECT_TRUE(ok.Connect(longest)) << ok.Message();

  // Three ways to be refused with -95: a value that is far too long, a key that is not known, and
  // a text without any key. Finding the prefix at position 0 is a test for how the message starts.
  for (std::string text : {SaLogin(file_) + ";logfile=" + std::string(5000, 'l'),
                           SaLogin(file_) + ";colour=red", std::string("garbage")}) {
    Client bad;
    EXPECT_FALSE(bad.Connect(text));
    EXPECT_EQ(bad.ca.sqlcode, -95);
    EXPECT_EQ(bad.Message().rfind("Parse error: ", 0), 0u) << bad.Message();
  }
  Client unnamed;
  // This text parses, but it names a server and no database file, so the failure is -100 and not a
  // parse error.
  EXPECT_FALSE(unnamed.Connect("uid=dba;pwd=x;eng=server"));
  EXPECT_EQ(unnamed.ca.sqlcode, -100);
}

TEST_F(DblibTest, OwnerQualifiedAndPlainNamesMeetTheSameTable) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  // The user is made first so that the table below can be created under it as owner.
  ASSERT_EQ(c.Exec("grant connect to dorvik"), 0) << c.Message();
  ASSERT_EQ(c.Exec("create table dorvik.cc_payment (cc_payment_id integer primary key,"
                   " dorvik_status_code char(1), stamp_updt_dz timestamp)"),
            0)
      << c.Message();
  // The row goes in under the plain name and is changed under the qualified one. Both statements
  // must reach one table for the update to find row 7.
  ASSERT_EQ(c.Exec("insert into cc_payment values (7, 'P', null);"
                   "update dorvik.cc_payment set dorvik_status_code='A', "
                   "stamp_updt_dz = GETDATE() where cc_payment_id=7;"),
            0)
      << c.Message();
  EXPECT_EQ(c.ca.sqlerrd[2], 1) << "rows affected by the last statement";
  EXPECT_EQ(c.Scalar("select dorvik_status_code from dorvik.cc_payment where "
                     "dorvik_status_code='A' and cc_payment_id = 7"),
            "A");
  // The pattern checks only the shape of the time stored by GETDATE: a year starting with 2, two
  // dashes, two colons and a fraction.
  EXPECT_EQ(c.Scalar("select count(*) from cc_payment where stamp_updt_dz like '2%-%-% %:%:%.%'"),
            "1");
  EXPECT_EQ(c.Exec("select * from dorvik.absent"), -141);
  EXPECT_EQ(c.Message(), "Table 'absent' not found");
  EXPECT_EQ(c.Exec("select \"dorvik_status_code\" from cc_payment where x = \"P\""), -143)
      << "double quotes name columns, never strings";
}

TEST_F(DblibTest, ConnectionVariablesLiveOnTheirConnection) {
  Client c, other;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  ASSERT_TRUE(other.Connect(SaLogin(file_)));
  ASSERT_EQ(c.Exec("create variable sync_log_level varchar(10); set sync_log_level = 'dewmuit';"),
            0)
      << c.Message();
  // A variable that was created but never set reads as NULL, which the row below shows as <null>.
  ASSERT_EQ(c.Exec("create variable sync_id_lo unsigned int;"), 0);
  EXPECT_EQ(c.Rows("select sync_log_level, sync_id_lo"),
            (std::vector<std::vector<std::string>>{{"dewmuit", "<null>"}}));
  // The plus adds numbers even though one side is text, so '41' + 1 is 42. In the values list no
  // column is in scope, so the name means the variable and 42 is what gets stored.
  ASSERT_EQ(c.Exec("create table t (sync_id_lo integer); set sync_id_lo = '41' + 1;"
                   "insert into t (sync_id_lo) values (sync_id_lo)"),
            0)
      << c.Message();
  EXPECT_EQ(c.Scalar("select t.sync_id_lo from t where sync_id_lo = 42"), "42");
  EXPECT_EQ(other.Exec("select sync_log_level"), -143);
  // Variable names ignore case, so this is a duplicate and gives -261. Once the variable is
  // dropped, both a second drop and a set give -260.
  EXPECT_EQ(c.Exec("create variable SYNC_ID_LO int"), -261);
  EXPECT_EQ(c.Exec("drop variable sync_id_lo"), 0);
  EXPECT_EQ(c.Exec("drop variable sync_id_lo"), -260);
  EXPECT_EQ(c.Exec("set sync_id_lo = 1"), -260);
}

// The bridge's way of moving a long value into a variable: a LONG BINARY
// variable grown by appending pieces set through a host variable.
TEST_F(DblibTest, BinaryPiecesAppendIntoAVariable) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  ASSERT_EQ(c.Exec("CREATE VARIABLE v LONG BINARY"), 0);
  // An unset variable is NULL, so v gets an empty value before the first piece is appended.
  ASSERT_EQ(c.Exec("SET v = ''"), 0);
  // The explicit length keeps the zero byte inside the piece; without it the string would end
  // after the first character. The bytes are 61 00 62 FF.
  const std::string piece("a\0b\xff", 4);
  // Two rounds show that the piece variable can be created again after its drop and that v grows
  // instead of being replaced.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(c.Exec("CREATE VARIABLE sUniBuf LONG BINARY"), 0);
    short number = c.Prepare("SET sUniBuf = :rcPiece");
    ASSERT_EQ(c.ca.sqlcode, 0) << c.Message();
    SQLDA* in = alloc_sqlda(1);
    in->sqld = 1;
    in->sqlvar[0].sqltype = SQLTYPE_BINARY;
    // The length of a binary host variable includes its 16-bit length field: 2 + 3000 bytes. It
    // must be set before fill_sqlda, which sizes the buffer from it.
    in->sqlvar[0].sqllen = 3002;
    ASSERT_NE(fill_sqlda(in), nullptr);
    auto* data = static_cast<SQLANY_VARCHAR*>(in->sqlvar[0].sqldata);
    data->len = static_cast<uint16_t>(piece.size());
    std::memcpy(data->array, piece.data(), piece.size());
    *in->sqlvar[0].sqlind = 0;
    dbpp_execute_into(&c.ca, nullptr, nullptr, &number, in, nullptr);
    EXPECT_EQ(c.ca.sqlcode, 0) << c.Message();
    free_filled_sqlda(in);
    c.Drop(number);
    ASSERT_EQ(c.Exec("SET v = v || sUniBuf"), 0) << c.Message();
    ASSERT_EQ(c.Exec("DROP VARIABLE sUniBuf"), 0);
  }
  // Two rounds of 4 bytes make 8. The hex form shows that neither the zero byte nor FF was lost or
  // converted on the way.
  EXPECT_EQ(c.Scalar("select length(v) || ':' || hex(v)"), "8:610062FF610062FF");
}

TEST_F(DblibTest, DescribesTwelveColumnsFromTheirDeclaredTypes) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  ASSERT_EQ(c.Exec("create table wide (id integer not null primary key, name varchar(40),"
                   " code char(10), small smallint, big bigint, ratio double,"
                   " amount numeric(10,2), born date, at_time time, stamp timestamp,"
                   " memo long varchar, pic long binary not null)"),
            0)
      << c.Message();
  short number = c.Prepare("select * from dorvik.wide");
  ASSERT_EQ(c.ca.sqlcode, 0) << c.Message();
  // Deliberately too small: with room for 10 variables and 12 columns the describe still succeeds
  // and reports 12 in sqld, from which the caller allocates the right size.
  SQLDA* da = alloc_sqlda(10);
  dbpp_describe(&c.ca, nullptr, nullptr, &number, da, SQLANY_DESCRIBE_OUTPUT);
  ASSERT_EQ(c.ca.sqlcode, 0);
  ASSERT_EQ(da->sqld, 12) << "the count tells the caller to describe again";
  free_sqlda(da);
  da = alloc_sqlda(12);
  dbpp_describe(&c.ca, nullptr, nullptr, &number, da, SQLANY_DESCRIBE_OUTPUT);
  // An odd type means the column may be NULL: name is 448 | 1, while id and pic are declared not
  // null and stay even. Lengths are those of the host form, so varchar(40) gives 43 and char(10)
  // gives 11. For numeric the low byte is the precision and the next one the scale: 10 + 2 * 256 =
  // 522.
  struct Expected {
    const char* name;
    int type;
    int length;
  } expected[] = {
      {"id", 496, 4},       {"name", 449, 43},    {"code", 453, 11},   {"small", 501, 2},
      {"big", 609, 8},      {"ratio", 481, 8},    {"amount", 485, 10 + 2 * 256},
      {"born", 385, 10},    {"at_time", 389, 15}, {"stamp", 393, 26},  {"memo", 457, 32767},
      {"pic", 528, 32767},
  };
  ASSERT_EQ(da->sqld, 12);
  for (int i = 0; i < 12; ++i) {
    const SQLVAR& v = da->sqlvar[i];
    EXPECT_EQ(std::string(v.sqlname.data, v.sqlname.length), expected[i].name);
    EXPECT_EQ(v.sqltype, expected[i].type) << expected[i].name;
    EXPECT_EQ(v.sqllen, expected[i].length) << expected[i].name;
    EXPECT_EQ(*v.sqlind, 0) << "no output parameter flags";
  }
  free_sqlda(da);
  c.Drop(number);
}

TEST_F(DblibTest, NullableTimestampFetchesAsTheDateTimeStructure) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  ASSERT_EQ(c.Exec("create table ts (stamp timestamp);"
                   "insert into ts values ('1899-12-29 06:00:00'); insert into ts values (null)"),
            0);
  SQLDA* da = alloc_sqlda(1);
  // Descending order puts the NULL last, so the first fetch reads the date and the second the
  // NULL.
  short number = c.Prepare("select stamp from ts order by stamp desc", da);
  ASSERT_EQ(c.ca.sqlcode, 0) << c.Message();
  ASSERT_EQ(da->sqld, 1);
  EXPECT_EQ(da->sqlvar[0].sqltype, 393);
  da->sqlvar[0].sqltype = SQLTYPE_DATETIME_STRUCT | 1;  // what the bridge makes of it
  da->sqlvar[0].sqllen = 14;
  // Buffers are allocated from the type and length as they stand, so both are changed before this
  // call.
  ASSERT_NE(fill_sqlda(da), nullptr);
  char cursor[] = "ts_cursor";
  // No declare comes before this open: the statement number is handed to the open itself, which
  // binds the cursor name to it.
  dbpp_open(&c.ca, cursor, nullptr, nullptr, &number, nullptr, 0, 0, 0);
  dbpp_fetch(&c.ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
  ASSERT_EQ(c.ca.sqlcode, 0) << c.Message();
  const auto* dt = static_cast<const SQLANY_DATETIME*>(da->sqlvar[0].sqldata);
  EXPECT_EQ(*da->sqlvar[0].sqlind, 0);
  EXPECT_EQ(dt->year, 1899);
  // Months count from 0, so December is 11, while days count from 1.
  EXPECT_EQ(dt->month, 11);
  EXPECT_EQ(dt->day, 29);
  EXPECT_EQ(dt->hour, 6);
  EXPECT_EQ(dt->minute, 0);
  dbpp_fetch(&c.ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
  ASSERT_EQ(c.ca.sqlcode, 0);
  // A NULL is not an error: the fetch succeeds and only the indicator, at -1, tells that there is
  // no value.
  EXPECT_EQ(*da->sqlvar[0].sqlind, -1);
  dbpp_close(&c.ca, cursor);
  free_filled_sqlda(da);
  c.Drop(number);
}

// Reads char(10) 'ab' the way the bridge does after reading BLANK_PADDING.
std::string FixedCharAsTheBridgeReadsIt(const std::string& file) {
  Client c;
  EXPECT_TRUE(c.Connect(SaLogin(file)));
  SQLDA* pad = alloc_sqlda(1);
  short number = c.Prepare("SELECT BLANK_PADDING FROM SYS.SYSINFO", pad);
  pad->sqlvar[0].sqltype = SQLTYPE_STRING;
  pad->sqlvar[0].sqllen = 3000;
  fill_sqlda(pad);
  dbpp_select(&c.ca, nullptr, nullptr, &number, nullptr, pad);
  EXPECT_EQ(c.ca.sqlcode, 0) << c.Message();
  // This answer steers the rest of the function: N means that the fixed column is read as a
  // terminated string, anything else that it is read at its full described length.
  bool no_padding = std::string(static_cast<char*>(pad->sqlvar[0].sqldata)) == "N";
  free_filled_sqlda(pad);
  c.Drop(number);

  // The table stays in the file, so this function can run only once for each database.
  EXPECT_EQ(c.Exec("create table fc (c char(10)); insert into fc values ('ab')"), 0);
  SQLDA* da = alloc_sqlda(1);
  number = c.Prepare("select c from fc", da);
  EXPECT_EQ(da->sqlvar[0].sqltype, 453);
  EXPECT_EQ(da->sqlvar[0].sqllen, 11);
  // Only the base type changes; the low bit is kept so that the column may still be NULL. It has
  // to happen before the buffers are allocated.
  if (no_padding) da->sqlvar[0].sqltype = SQLTYPE_STRING | 1;
  fill_sqlda(da);
  dbpp_select(&c.ca, nullptr, nullptr, &number, nullptr, da);
  EXPECT_EQ(c.ca.sqlcode, 0) << c.Message();
  // The padded form is copied by length, as a fixed character value carries no terminator. The
  // result is 11 characters, 'ab' and 9 blanks, one more than the column declares because the
  // described length is 11.
  std::string value = no_padding ? std::string(static_cast<char*>(da->sqlvar[0].sqldata))
                                 : std::string(static_cast<char*>(da->sqlvar[0].sqldata), 11);
  free_filled_sqlda(da);
  c.Drop(number);
  return value;
}

TEST_F(DblibTest, FixedCharFollowsTheDatabasesBlankPadding) {
  EXPECT_EQ(FixedCharAsTheBridgeReadsIt(file_), "ab         ");
  EXPECT_EQ(FixedCharAsTheBridgeReadsIt(MakeSaDatabase(dir_, "nopad.db", false)), "ab");
}

TEST_F(DblibTest, AfterConnectQueryAndOptions) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  const char* query =
      "select case_sensitivity, blank_padding, cast( \"connection_property\"( 'row_counts' ) "
      "as char( 10 ) ) from sys.sysinfo";
  // Before any option is set the row count property reads Off; later it comes back as it was
  // written, ON.
  EXPECT_EQ(c.Rows(query), (std::vector<std::vector<std::string>>{{"N", "Y", "Off"}}))
      << c.Message();
  ASSERT_EQ(c.Exec("SET OPTION ROW_COUNTS = 'ON'"), 0);
  ASSERT_EQ(c.Exec("SET OPTION ANSI_UPDATE_CONSTRAINTS = 'OFF'"), 0);
  ASSERT_EQ(c.Exec("SET TEMPORARY OPTION PUBLIC.BLANK_PADDING = OFF"), 0);
  EXPECT_EQ(c.Rows(query)[0][2], "ON");
  // The property name is matched without regard to case, and the unquoted OFF above reads back as
  // text. An unknown name gives NULL, not an error.
  EXPECT_EQ(c.Scalar("select connection_property('Blank_Padding')"), "OFF");
  EXPECT_EQ(c.Scalar("select connection_property('no such thing')"), "<null>");
}

TEST_F(DblibTest, ScrollCursorCountsRowsAndEndsWith100) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  ASSERT_EQ(c.Exec("create table r (n integer); insert into r values (1); "
                   "insert into r values (2); insert into r values (3);"),
            0);
  short number = c.Prepare("select n from r order by n");
  char cursor[] = "r_cursor";
  dbpp_declare(&c.ca, cursor, nullptr, nullptr, &number, 0x0402);
  dbpp_open(&c.ca, cursor, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  ASSERT_EQ(c.ca.sqlcode, 0);
  EXPECT_EQ(c.ca.sqlerrd[2], 3) << "exact row count after open";
  SQLDA* da = alloc_sqlda(1);
  dbpp_describe_cursor(&c.ca, cursor, da, SQLANY_DESCRIBE_OUTPUT);
  fill_sqlda(da);
  // Gives the value, or minus the SQL code when there is no row, so 100 shows as -100. This works
  // because the values in the table are all positive.
  auto fetch = [&](unsigned short kind, int offset) {
    dbpp_fetch(&c.ca, cursor, kind, offset, da, 0, 0);
    return c.ca.sqlcode == 0 ? *static_cast<int32_t*>(da->sqlvar[0].sqldata) : -c.ca.sqlcode;
  };
  EXPECT_EQ(fetch(SQLANY_FETCH_RELATIVE, 1), 1);
  // A negative absolute position counts from the end, so -1 is the last of the three rows. The
  // relative moves that follow start from there.
  EXPECT_EQ(fetch(SQLANY_FETCH_ABSOLUTE, -1), 3);
  EXPECT_EQ(fetch(SQLANY_FETCH_RELATIVE, -1), 2);
  EXPECT_EQ(fetch(SQLANY_FETCH_RELATIVE, 0), 2);
  EXPECT_EQ(fetch(SQLANY_FETCH_RELATIVE, 1), 3);
  EXPECT_EQ(fetch(SQLANY_FETCH_RELATIVE, 1), -100);
  EXPECT_EQ(c.Message(), "Row not found");
  // Position 0 is a legal place without a row. The cursor can be moved from there, or from past
  // the end, back to a real row.
  EXPECT_EQ(fetch(SQLANY_FETCH_ABSOLUTE, 0), -100) << "before the first row";
  EXPECT_EQ(fetch(SQLANY_FETCH_ABSOLUTE, 2), 2);
  dbpp_close(&c.ca, cursor);
  dbpp_fetch(&c.ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
  // A cursor that was closed gives -180, while a name that was never opened gives -170.
  EXPECT_EQ(c.ca.sqlcode, -180);
  dbpp_fetch(&c.ca, const_cast<char*>("nothing"), SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
  EXPECT_EQ(c.ca.sqlcode, -170);
  free_filled_sqlda(da);
  c.Drop(number);
}

// A text cut to fit its host variable is a warning only: the fetch
// succeeds, sqlwarn[0] and sqlwarn[1] say 'W' and the indicator holds the
// full length; the next fetch that fits clears them.
TEST_F(DblibTest, FetchWarnsOfATextCutToItsHostVariable) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  ASSERT_EQ(c.Exec("create table cut (n integer, t varchar(10)); "
                   "insert into cut values (1, 'abcdef'); insert into cut values (2, 'abc')"),
            0);
  // Each length leaves room for 3 characters in its own way: a string needs 1 more for the
  // terminator, a varchar 2 more for its length field, and a fixed character value nothing.
  const struct {
    const char* name;
    short type;
    short length;  // room for 3 characters
  } host_types[] = {
      {"string", SQLTYPE_STRING, 4},
      {"varchar", SQLTYPE_VARCHAR, 5},
      {"fixchar", SQLTYPE_FIXCHAR, 3},
  };
  for (const auto& host : host_types) {
    SCOPED_TRACE(host.name);
    short number = c.Prepare("select t from cut order by n");
    char cursor[] = "cut_cursor";
    dbpp_declare(&c.ca, cursor, nullptr, nullptr, &number, 0);
    dbpp_open(&c.ca, cursor, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(c.ca.sqlcode, 0) << c.Message();
    SQLDA* da = alloc_sqlda(1);
    dbpp_describe_cursor(&c.ca, cursor, da, SQLANY_DESCRIBE_OUTPUT);
    da->sqlvar[0].sqltype = static_cast<short>(host.type | 1);
    da->sqlvar[0].sqllen = host.length;
    ASSERT_NE(fill_sqlda(da), nullptr);

    dbpp_fetch(&c.ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
    EXPECT_EQ(c.ca.sqlcode, 0) << c.Message();
    EXPECT_EQ(c.ca.sqlwarn[0], 'W');
    EXPECT_EQ(c.ca.sqlwarn[1], 'W');
    EXPECT_EQ(*da->sqlvar[0].sqlind, 6) << "the full length";

    dbpp_fetch(&c.ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
    EXPECT_EQ(c.ca.sqlcode, 0) << c.Message();
    EXPECT_EQ(c.ca.sqlwarn[0], '\0');
    EXPECT_EQ(c.ca.sqlwarn[1], '\0');
    // 'abc' fills the room exactly and counts as a fit, so the indicator goes back to 0 and no
    // longer holds the 6 of the row before.
    EXPECT_EQ(*da->sqlvar[0].sqlind, 0);

    dbpp_close(&c.ca, cursor);
    free_filled_sqlda(da);
    c.Drop(number);
  }
}

TEST_F(DblibTest, LongValueIsReadInPieces) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  ASSERT_EQ(c.Exec("create table lv (id integer, memo long varchar)"), 0);
  std::string value;
  // The alphabet does not divide 3000 evenly: the piece at 3000 starts with 'k' and the one at
  // 6000 with 'u', so a piece read from the wrong offset would spoil the comparison.
  for (int i = 0; i < 7000; ++i) value.push_back(static_cast<char>('a' + i % 26));
  short insert = c.Prepare("insert into lv values (?, ?)");
  SQLDA* in = alloc_sqlda(2);
  dbpp_describe(&c.ca, nullptr, nullptr, &insert, in, SQLANY_DESCRIBE_INPUT);
  ASSERT_EQ(in->sqld, 2);
  // A parameter has no type of its own at prepare time, so the describe marks it open with length
  // 0. The caller fills in type and length before buffers are allocated.
  EXPECT_EQ(*in->sqlvar[0].sqlind, SQLANY_DESCRIBE_TYPE_OPEN);
  EXPECT_EQ(in->sqlvar[0].sqllen, 0);
  in->sqlvar[0].sqltype = SQLTYPE_INT;
  in->sqlvar[0].sqllen = 4;
  in->sqlvar[1].sqltype = SQLTYPE_VARCHAR;
  in->sqlvar[1].sqllen = 32764;
  fill_sqlda(in);
  *static_cast<int32_t*>(in->sqlvar[0].sqldata) = 1;
  *in->sqlvar[0].sqlind = 0;
  auto* text = static_cast<SQLANY_VARCHAR*>(in->sqlvar[1].sqldata);
  // The text length sits in the 16-bit field in front of the characters, so the value has to fit
  // both that field and the length given above.
  text->len = static_cast<uint16_t>(value.size());
  std::memcpy(text->array, value.data(), value.size());
  *in->sqlvar[1].sqlind = 0;
  dbpp_execute_into(&c.ca, nullptr, nullptr, &insert, in, nullptr);
  ASSERT_EQ(c.ca.sqlcode, 0) << c.Message();
  EXPECT_EQ(c.ca.sqlerrd[2], 1);
  *static_cast<int32_t*>(in->sqlvar[0].sqldata) = 2;
  *in->sqlvar[1].sqlind = -1;
  dbpp_execute_into(&c.ca, nullptr, nullptr, &insert, in, nullptr);
  ASSERT_EQ(c.ca.sqlcode, 0) << c.Message();
  free_filled_sqlda(in);

  short select = c.Prepare("select memo from lv order by id");
  char cursor[] = "lv_cursor";
  dbpp_open(&c.ca, cursor, nullptr, nullptr, &select, nullptr, 0, 0, 0);
  SQLDA* out = alloc_sqlda(1);
  dbpp_describe_cursor(&c.ca, cursor, out, SQLANY_DESCRIBE_OUTPUT);
  fill_sqlda(out);
  // The pointer is kept so that the buffer can be put back after the fetch and freed with the
  // descriptor at the end.
  void* saved = out->sqlvar[0].sqldata;
  out->sqlvar[0].sqldata = nullptr;  // long data stays behind on the fetch
  dbpp_fetch(&c.ca, cursor, SQLANY_FETCH_RELATIVE, 1, out, 0, 0);
  ASSERT_EQ(c.ca.sqlcode, 0);
  out->sqlvar[0].sqldata = saved;

  // The bridge's piece descriptor: binary, 16-bit length and 3000 bytes.
  struct {
    uint16_t len;
    char bytes[3000];
  } buffer;
  int16_t indicator = 0;
  SQLDA* piece = alloc_sqlda(1);
  piece->sqld = 1;
  piece->sqlvar[0].sqltype = SQLTYPE_BINARY | 1;
  piece->sqlvar[0].sqllen = 3002;
  piece->sqlvar[0].sqldata = &buffer;
  piece->sqlvar[0].sqlind = &indicator;
  std::string read;
  std::vector<std::pair<int, int>> pieces;
  // A positive indicator means that more of the value remains. The offsets run 0, 3000, 6000 with
  // 3000, 3000 and 1000 bytes; the third piece brings the indicator to 0 and ends the loop before
  // the offset moves on. The full length, 7000, is reported with every piece.
  for (int offset = 0;;) {
    dbpp_get_data(&c.ca, cursor, 1, offset, piece, 0);
    ASSERT_EQ(c.ca.sqlcode, 0) << c.Message();
    EXPECT_EQ(c.ca.sqlerrd[2], 7000);
    pieces.emplace_back(offset, buffer.len);
    read.append(buffer.bytes, buffer.len);
    if (indicator <= 0) break;
    offset += buffer.len;
  }
  EXPECT_EQ(pieces, (std::vector<std::pair<int, int>>{{0, 3000}, {3000, 3000}, {6000, 1000}}));
  EXPECT_EQ(read, value);

  // A fetch without a descriptor only moves the cursor to the second row; its value is then asked
  // for by column number.
  dbpp_fetch(&c.ca, cursor, SQLANY_FETCH_RELATIVE, 1, nullptr, 0, 0);
  dbpp_get_data(&c.ca, cursor, 1, 0, piece, 0);
  EXPECT_EQ(c.ca.sqlcode, 0);
  EXPECT_EQ(indicator, -1) << "NULL";
  dbpp_close(&c.ca, cursor);
  // The data pointer leads to a local struct, which must not be freed. It is cleared, and
  // free_sqlda is used because it releases the descriptor without filled buffers.
  piece->sqlvar[0].sqldata = nullptr;
  free_sqlda(piece);
  free_filled_sqlda(out);
}

// The bridge's identity query: described at prepare, fetched as a string.
std::string Identity(Client& c) {
  SQLDA* da = alloc_sqlda(1);
  short number = c.Prepare("select cast( @@identity as char( 33 ) )", da);
  // The low bit only says whether the value may be NULL and is masked out. The length 34 is the 33
  // characters of the cast plus one.
  EXPECT_EQ(da->sqlvar[0].sqltype & ~1, SQLTYPE_FIXCHAR);
  EXPECT_EQ(da->sqlvar[0].sqllen, 34);
  da->sqlvar[0].sqltype = SQLTYPE_STRING;
  fill_sqlda(da);
  char cursor[] = "curs_identity";
  dbpp_open(&c.ca, cursor, nullptr, nullptr, &number, nullptr, 0, 0, 1);
  dbpp_fetch(&c.ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
  EXPECT_EQ(c.ca.sqlcode, 0) << c.Message();
  std::string value = static_cast<char*>(da->sqlvar[0].sqldata);
  dbpp_close(&c.ca, cursor);
  c.Drop(number);
  free_filled_sqlda(da);
  return value;
}

TEST_F(DblibTest, IdentityFollowsTheConnectionsInserts) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  // Before its first insert a connection has the identity 0. After two inserts into a new
  // autoincrement table it is 2, the value of the last row.
  EXPECT_EQ(Identity(c), "0");
  ASSERT_EQ(c.Exec("create table idt (id int default autoincrement primary key, x char(1))"), 0)
      << c.Message();
  ASSERT_EQ(c.Exec("insert into idt (x) values ('a'); insert into idt (x) values ('b')"), 0);
  EXPECT_EQ(Identity(c), "2");
}

TEST_F(DblibTest, ChainedTransactionsAcrossTwoConnections) {
  Client a, b;
  ASSERT_TRUE(a.Connect(SaLogin(file_)));
  ASSERT_TRUE(b.Connect(SaLogin(file_)));
  ASSERT_EQ(a.Exec("create table tx (n integer)"), 0);
  ASSERT_EQ(a.Exec("insert into tx values (1)"), 0);
  // The count works at all because the new table is already visible to b, while the row inserted
  // after it waits for a commit. No begin was needed for that.
  EXPECT_EQ(b.Scalar("select count(*) from tx"), "0") << "not committed yet";
  // A short timeout lets the insert below fail soon with -210 instead of waiting for the other
  // connection.
  ASSERT_EQ(b.Exec("set option blocking_timeout = 50"), 0);
  EXPECT_EQ(b.Exec("insert into tx values (2)"), -210) << "the writer holds the file";
  dbpp_rollback(&a.ca, 0);
  ASSERT_EQ(a.ca.sqlcode, 0);
  EXPECT_EQ(a.Scalar("select count(*) from tx"), "0");
  ASSERT_EQ(a.Exec("begin transaction; insert into tx values (3)"), 0);
  dbpp_commit(&a.ca, 0);
  ASSERT_EQ(a.ca.sqlcode, 0);
  EXPECT_EQ(b.Scalar("select count(*) from tx"), "1");
  ASSERT_EQ(b.Exec("insert into tx values (4); rollback"), 0);
  EXPECT_EQ(a.Scalar("select count(*) from tx"), "1");
  ASSERT_EQ(a.Exec("insert into tx values (5)"), 0);
  dbpp_disconnect(&a.ca, nullptr);  // rolls back
  // The row with 5 was never committed, so closing the connection discards it and the count stays
  // at 1.
  EXPECT_EQ(b.Scalar("select count(*) from tx"), "1");
}

// A begun transaction takes the write lock at its first write: until then
// another connection writes and commits without waiting, and the reads
// see its rows; the first write does not fail for it. Readers never wait.
TEST_F(DblibTest, BeginTransactionLocksNothingUntilTheFirstWrite) {
  Client a, b;
  ASSERT_TRUE(a.Connect(SaLogin(file_)));
  ASSERT_TRUE(b.Connect(SaLogin(file_)));
  // The commit ends the open transaction, so that the begin below starts a new one holding no
  // lock.
  ASSERT_EQ(a.Exec("create table tx (n integer); insert into tx values (1); commit"), 0);
  // With blocking off a lock conflict gives -210 at once, so any wait would show up as an error
  // here.
  ASSERT_EQ(b.Exec("set option blocking = 'off'"), 0);
  ASSERT_EQ(a.Exec("begin transaction"), 0);
  EXPECT_EQ(a.Scalar("select count(*) from tx"), "1");
  ASSERT_EQ(b.Exec("insert into tx values (2); commit"), 0) << b.Message();
  EXPECT_EQ(a.Scalar("select count(*) from tx"), "2") << "a read holds no snapshot";
  ASSERT_EQ(a.Exec("insert into tx values (3)"), 0) << a.Message();
  EXPECT_EQ(b.Exec("insert into tx values (4)"), -210) << "now a holds the write lock";
  EXPECT_EQ(b.Scalar("select count(*) from tx"), "2") << "a reader does not wait";
  dbpp_commit(&a.ca, 0);
  ASSERT_EQ(a.ca.sqlcode, 0);
  // Rows 1, 2 and 3 are there; the insert of 4 was refused and left nothing.
  EXPECT_EQ(b.Scalar("select count(*) from tx"), "3");
}

// It counts through 300 million recursive steps, so that it is still running when the cancel
// comes. Its users expect -299 and never a count.
constexpr const char* kLongQuery =
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000000) "
    "select count(*) from n";

TEST_F(DblibTest, CancelFromAnotherThreadStopsALongQuery) {
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  EXPECT_EQ(db_cancel_request(&c.ca), 0) << "nothing is running";
  // Starts at 1, a value the query is not expected to return, so any other value means that the
  // call is over.
  std::atomic<int> code{1};
  testing_gw::BoundedThread runner([&] { code = c.Exec(kLongQuery); });
  // The request may not have started yet: ask until it is told or is over.
  int told = 0;
  EXPECT_TRUE(testing_gw::Eventually(
      [&] {
        told = db_cancel_request(&c.ca);
        return told != 0 || code != 1;
      },
      "the running query takes the cancel"));
  // The SQLCA is shared with the running thread, so the code and message are read only after the
  // join.
  runner.Join();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(code, -299);
  EXPECT_EQ(c.Message(), "Statement interrupted by user");
  EXPECT_EQ(c.Scalar("select 1"), "1") << "the connection stays usable";
}

struct Events {
  int starts = 0, waits = 0, finishes = 0;
  std::vector<std::string> messages;
};
// The callbacks are plain functions without a context argument, so they reach the test's counters
// through this pointer. It must be set before the first event arrives.
Events* g_events = nullptr;

int OnStart(SQLCA*) { return ++g_events->starts, 0; }
int OnFinish(SQLCA*) { return ++g_events->finishes, 0; }
// Cancels from inside the wait event, so a long query can be stopped without a second thread.
int OnWaitCancel(SQLCA* ca) {
  ++g_events->waits;
  db_cancel_request(ca);
  return 0;
}
int OnMessage(SQLCA*, unsigned short type, int32_t code, unsigned short length, char* text) {
  // The text is taken by its length and not up to a terminator. Type and code go in front, so a
  // warning with code 0 reads 1/0/text.
  g_events->messages.push_back(std::to_string(type) + "/" + std::to_string(code) + "/" +
                               std::string(text, length));
  return 0;
}

TEST_F(DblibTest, EventsReachTheRegisteredCallbacks) {
  Events events;
  g_events = &events;
  Client c;
  ASSERT_TRUE(c.Connect(SaLogin(file_)));
  // Events differ in their arguments but are registered through one pointer type, hence the cast.
  // Nothing checks the match, so each function must have the signature of its event.
  db_register_a_callback(&c.ca, SQLANY_EVENT_START, reinterpret_cast<SQLANY_CALLBACK>(OnStart));
  db_register_a_callback(&c.ca, SQLANY_EVENT_FINISH, reinterpret_cast<SQLANY_CALLBACK>(OnFinish));
  db_register_a_callback(&c.ca, SQLANY_EVENT_MESSAGE,
                         reinterpret_cast<SQLANY_CALLBACK>(OnMessage));
  db_register_a_callback(&c.ca, SQLANY_EVENT_WAIT,
                         reinterpret_cast<SQLANY_CALLBACK>(OnWaitCancel));
  EXPECT_EQ(c.Exec("message 'hello ' || 'there' type warning to client;"
                   "message 'console only' to console; message 'plain' to client"),
            0)
      << c.Message();
  // The console message is missing, as only those sent to the client reach the callback. Start and
  // finish count 1 each for three statements: they go by request, not by statement.
  EXPECT_EQ(events.messages, (std::vector<std::string>{"1/0/hello there", "0/0/plain"}));
  EXPECT_EQ(events.starts, 1);
  EXPECT_EQ(events.finishes, 1);

  EXPECT_EQ(c.Exec(kLongQuery), -299) << "the wait handler cancelled it";
  EXPECT_GE(events.waits, 1);
  // A null pointer removes the callback; the next message runs without error and the list keeps
  // its 2 entries.
  db_register_a_callback(&c.ca, SQLANY_EVENT_MESSAGE, nullptr);
  EXPECT_EQ(c.Exec("message 'unheard' to client"), 0);
  EXPECT_EQ(events.messages.size(), 2u);
  g_events = nullptr;
}

std::vector<std::string>* g_debug = nullptr;
int OnDebug(SQLCA*, char* text) { return g_debug->push_back(text), 0; }

TEST_F(DblibTest, DebugMessagesOnlyWhenAskedFor) {
  std::vector<std::string> texts;
  g_debug = &texts;
  for (const char* flag : {"", ";debug=yes"}) {
    // The client lives inside the loop, so it is gone before g_debug is cleared.
    Client c;
    ASSERT_TRUE(c.Connect(SaLogin(file_) + flag));
    db_register_a_callback(&c.ca, SQLANY_EVENT_DEBUG_MESSAGE,
                           reinterpret_cast<SQLANY_CALLBACK>(OnDebug));
    EXPECT_EQ(c.Exec("select 1; select 2"), 0);
  }
  // Both entries come from the second round; the first, without the flag, adds none. Each
  // statement is reported apart with its text unchanged, which is why the second keeps the blank
  // after the semicolon.
  EXPECT_EQ(texts, (std::vector<std::string>{"select 1", " select 2"}));
  g_debug = nullptr;
}

// The layout of SQLCA and SQLDA is pinned by the static_asserts of sqlca.h.
TEST(DblibAbiTest, VersionCheckAndForeignPointers) {
  // The check returns 0 for a version that matches, so 9 is accepted and 8 is not.
  EXPECT_NE(db_version_check(8), 0u);
  EXPECT_EQ(db_version_check(9), 0u);
  SQLCA ca;
  ASSERT_EQ(db_init(&ca), 1u);
  // The library must still know the SQLCA after these 8 bytes are overwritten: the call below
  // gives the ordinary -101 for no connection, and db_fini succeeds.
  std::memset(ca.sqlcaid, 0x5a, 8);  // callers may keep their own data here
  dbpp_execute_imm(&ca, const_cast<char*>("select 1"), 1);
  EXPECT_EQ(ca.sqlcode, -101);
  EXPECT_EQ(db_fini(&ca), 1u);
  free_sqlda(reinterpret_cast<SQLDA*>(&ca));  // not ours: ignored
  EXPECT_EQ(fill_sqlda(nullptr), nullptr);
}

}  // namespace
}  // namespace sqlany_test
