// The built bridge over the real client library, on database files in a
// temporary folder, called the way the data components call it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sabridge/tests/bridge_module.h"
#include "testing/BoundedThread.h"
#include "testing/Eventually.h"
#include "testing/SaDatabase.h"
#include "testing/TempDir.h"

namespace sabridge_test {
namespace {

using testing_gw::TempDir;

using testing_gw::MakeSaDatabase;
using testing_gw::SaLogin;

// Gives each test a loaded bridge, a database file of its own and the open connection c_. The
// helpers fall back to c_ when no other connection is passed.
class RealBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge_.ok());
    ASSERT_EQ(b().init_dll(-1, GW_BIN_DIR), 0);
    // Set only after a successful load, so that TearDown does not free a load that never took
    // place.
    loaded_ = true;
    file_ = MakeSaDatabase(tmp_, "main.db", true);
    ASSERT_EQ(b().connect(1, &c_, "cn1", SaLogin(file_).c_str(), nullptr, 0, nullptr), 0) << Error();
    // Creates the user that owns the tables which the tests name as dorvik.something.
    Exec("grant connect to dorvik");
  }
  // GoogleTest runs this even when an assertion ended SetUp early, hence the two checks. The
  // connection is closed before the client library is released, since closing still needs it.
  void TearDown() override {
    if (c_ != nullptr) b().connect(0, &c_, nullptr, nullptr, nullptr, 0, nullptr);
    if (loaded_) {
      EXPECT_EQ(b().init_dll(0, nullptr), 0);
    }
  }

  BridgeModule& b() { return bridge_; }

  // Returns the code and the message in one string, for use in failure output.
  std::string Error(sa_connection* c = nullptr) {
    char text[3000];
    int code = b().getlasterror(c ? c : c_, text, sizeof text);
    return std::to_string(code) + " " + text;
  }
  // A null buffer of size 0 asks for the code alone.
  int SqlCode(sa_connection* c = nullptr) { return b().getlasterror(c ? c : c_, nullptr, 0); }

  // The assertion leaves only this helper; the calling test is marked as failed but carries on
  // with its next line.
  void Exec(const std::string& sql, sa_connection* c = nullptr) {
    ASSERT_EQ(b().execimm(c ? c : c_, sql.c_str()), 0) << sql << ": " << Error(c);
  }

  // The first column of the first row, read as a string.
  std::string Scalar(const std::string& sql, sa_connection* c = nullptr) {
    c = c ? c : c_;
    int16_t number = 0;
    EXPECT_EQ(b().prepare(c, sql.c_str(), &number), 0) << Error(c);
    SQLDA* da = nullptr;
    EXPECT_EQ(b().describe(c, 0, nullptr, number, &da), 0) << Error(c);
    if (da == nullptr) return "<describe failed>";
    // Type and length must be changed before fillda, which allocates the buffers from them. The
    // low bit marks the column as nullable, so that NULL can be told by the indicator.
    da->sqlvar[0].sqltype = SQLTYPE_STRING | 1;
    da->sqlvar[0].sqllen = 100;
    EXPECT_EQ(b().fillda(c, da), 0);
    EXPECT_EQ(b().exec(c, number, nullptr, da), 0) << Error(c);
    // A negative indicator means NULL, and the data is not looked at then. The value is copied
    // into the string before the descriptor is freed below.
    std::string value =
        *da->sqlvar[0].sqlind < 0 ? "<null>" : static_cast<char*>(da->sqlvar[0].sqldata);
    b().freefilledda(da);
    b().unprepare(c, number);
    return value;
  }

  BridgeModule bridge_{BuiltBridgePath()};
  bool loaded_ = false;
  TempDir tmp_;
  // Has to be declared after tmp_, because members are initialized in that order and this one uses
  // the folder's path.
  testing_gw::ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  std::string file_;
  sa_connection* c_ = nullptr;
};

TEST_F(RealBridgeTest, LoginsAndConnectionTexts) {
  const std::string missing = tmp_.File("missing.db");
  struct Case {
    std::string text;
    int32_t result;
    int code;
  } cases[] = {
      {SaLogin(file_), 0, 0},
      {"uid=dba;pwd=wrong;dbf=" + file_, SA_DATABASE_ERROR, -103},
      {"uid=nobody;pwd=" + std::string(testing_gw::kSaPassword) + ";dbf=" + file_, SA_DATABASE_ERROR, -103},
      {SaLogin(missing), SA_DATABASE_ERROR, -83},
      {SaLogin(file_) + ";colour=red", SA_DATABASE_ERROR, -95},
      {SaLogin(file_) + ";logfile=" + std::string(3000, 'l'), SA_BAD_ARGUMENT, 0},
  };
  // Each round closes its handle at the end, so all of them can use the same connection name.
  for (const Case& tc : cases) {
    sa_connection* c = nullptr;
    EXPECT_EQ(b().connect(1, &c, "cn2", tc.text.c_str(), nullptr, 0, nullptr), tc.result)
        << tc.text.substr(0, 80);
    // A login refused by the database still leaves a handle, because the code and text are read
    // through it. It must be closed like that of a working connection.
    if (tc.result == SA_DATABASE_ERROR) {
      char text[3000] = {};
      EXPECT_EQ(b().getlasterror(c, text, sizeof text), tc.code);
      EXPECT_NE(text[0], '\0') << "a failure comes with its text";
    }
    // A refused argument, here the overlong text, leaves no handle at all. The close below must
    // accept the null one and return 0.
    if (tc.result == SA_BAD_ARGUMENT) {
      EXPECT_EQ(c, nullptr);
    }
    EXPECT_EQ(b().connect(0, &c, nullptr, nullptr, nullptr, 0, nullptr), 0);
  }
  EXPECT_NE(::access(missing.c_str(), F_OK), 0) << "a connect never creates a database";
}

TEST_F(RealBridgeTest, QualifiedNamesAndBadStatements) {
  Exec("create table dorvik.booking (id integer primary key, who varchar(20))");
  Exec("insert into booking values (1, 'Ann')");
  // The same table is reached with its owner's name and without it.
  EXPECT_EQ(Scalar("select who from dorvik.booking where id = 1"), "Ann");
  EXPECT_EQ(Scalar("select count(*) from booking"), "1");

  EXPECT_EQ(b().execimm(c_, "select * from dorvik.absent"), SA_DATABASE_ERROR);
  EXPECT_EQ(SqlCode(), -141);
  // No statement 999 was ever prepared. The exact code is left open, and only its sign is checked.
  EXPECT_EQ(b().exec(c_, 999, nullptr, nullptr), SA_DATABASE_ERROR);
  EXPECT_LT(SqlCode(), 0);
  // Dropping statement 0 counts as success.
  EXPECT_EQ(b().unprepare(c_, 0), 0);
  EXPECT_EQ(b().fetch(c_, "never_declared", nullptr, 0, 1), SA_DATABASE_ERROR);
  EXPECT_LT(SqlCode(), 0);
}

// Reads column 1 of the cursor's current row with sa_getdata.
struct Pieces {
  std::vector<std::string> calls;
  std::string value;
};
// Rebuilds the value as the pieces arrive. A NULL is logged as "0+0/-1" and leaves the value as it
// was.
void TakePiece(void* destination, const void* data, int32_t length, int32_t offset, int32_t total,
               intptr_t) {
  auto* p = static_cast<Pieces*>(destination);
  p->calls.push_back(std::to_string(offset) + "+" + std::to_string(length) + "/" +
                     std::to_string(total));
  if (total < 0) return;
  p->value.resize(total);
  std::memcpy(p->value.data() + offset, data, length);
}

// Serves sa_set from a std::string whose address travels as an integer; the string must outlive
// the call. It returns the number of bytes copied, at most what is left.
int32_t ReadString(intptr_t source, int32_t offset, void* buffer, int32_t maximum, int32_t,
                   intptr_t) {
  const auto* value = reinterpret_cast<const std::string*>(source);
  int32_t n = std::min<int32_t>(maximum, static_cast<int32_t>(value->size()) - offset);
  std::memcpy(buffer, value->data() + offset, n);
  return n;
}

TEST_F(RealBridgeTest, LongValuesThroughVariablesAndPieces) {
  std::string text(7000, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  std::string bytes(7000, '\0');
  // Steps of 13 produce all 256 byte values, so zero bytes inside binary data are covered.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
  Exec(
      "create table dorvik.notes (id integer primary key, body long varchar, "
      "data long binary)");

  ASSERT_EQ(b().set(c_, 0, "v_body", 0, reinterpret_cast<intptr_t>(&text), 7000, ReadString, 0), 0)
      << Error();
  ASSERT_EQ(b().set(c_, 0, "v_data", 1, reinterpret_cast<intptr_t>(&bytes), 7000, ReadString, 0), 0)
      << Error();
  // The variable lives on in the connection after the first call, so creating it again is a
  // database error.
  EXPECT_EQ(b().set(c_, 0, "v_body", 0, reinterpret_cast<intptr_t>(&text), 7000, ReadString, 0),
            SA_DATABASE_ERROR)
      << "the variable must not exist yet";
  // The variables can be used by name in later statements on the same connection, which is how
  // long values get into a row.
  Exec("insert into notes values (1, v_body, v_data)");
  Exec("insert into notes values (2, null, null)");
  // Dropping needs neither a source nor a reader, so null ones are accepted here.
  EXPECT_EQ(b().set(c_, 1, "v_body", 0, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(b().set(c_, 1, "v_data", 0, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(b().set(c_, 1, "v_data", 0, 0, 0, nullptr, 0), SA_DATABASE_ERROR);
  // The name check refuses this one, which shows in the result: SA_BAD_ARGUMENT, not the database
  // error that a well-formed but unknown name gives above.
  EXPECT_EQ(b().set(c_, 1, "v_data; drop table notes", 0, 0, 0, nullptr, 0), SA_BAD_ARGUMENT);
  // No "sUniBuf" is left behind.
  EXPECT_EQ(b().execimm(c_, "DROP VARIABLE sUniBuf"), SA_DATABASE_ERROR);

  int16_t number = 0;
  ASSERT_EQ(b().prepare(c_, "select body, data from dorvik.notes order by id", &number), 0);
  ASSERT_EQ(b().declare(c_, "notes_cursor", number, 8 | 2), 0) << Error();
  ASSERT_EQ(b().open(c_, "notes_cursor", nullptr), 0) << Error();
  // Without a descriptor the fetch only moves to the row; the long columns are then read in pieces
  // by getdata.
  ASSERT_EQ(b().fetch(c_, "notes_cursor", nullptr, 0, 1), 0) << Error();
  Pieces body, data;
  ASSERT_EQ(b().getdata(c_, "notes_cursor", 1, &body, TakePiece, 0), 0) << Error();
  EXPECT_EQ(body.calls,
            (std::vector<std::string>{"0+3000/7000", "3000+3000/7000", "6000+1000/7000"}));
  EXPECT_EQ(body.value, text);
  ASSERT_EQ(b().getdata(c_, "notes_cursor", 2, &data, TakePiece, 0), 0) << Error();
  EXPECT_EQ(data.value, bytes);

  ASSERT_EQ(b().fetch(c_, "notes_cursor", nullptr, 0, 1), 0) << Error();
  Pieces null_body;
  ASSERT_EQ(b().getdata(c_, "notes_cursor", 1, &null_body, TakePiece, 0), 0) << Error();
  EXPECT_EQ(null_body.calls, std::vector<std::string>{"0+0/-1"});

  // Running past the last row is also reported as SA_DATABASE_ERROR. Callers have to tell it from
  // a real failure by the code, 100 here against a negative one for the closed cursor below.
  EXPECT_EQ(b().fetch(c_, "notes_cursor", nullptr, 0, 1), SA_DATABASE_ERROR);
  EXPECT_EQ(SqlCode(), 100);
  EXPECT_EQ(b().close(c_, "notes_cursor"), 0);
  EXPECT_EQ(b().fetch(c_, "notes_cursor", nullptr, 0, 1), SA_DATABASE_ERROR);
  EXPECT_LT(SqlCode(), 0) << "a closed cursor";
  EXPECT_EQ(b().getdata(c_, "notes_cursor", 1, &body, TakePiece, 0), SA_DATABASE_ERROR);
  EXPECT_EQ(b().unprepare(c_, number), 0);
}

struct DescribeCase {
  bool blank_padding;
  // The type that the char(10) column must have after describe; it depends on the padding of the
  // database.
  int16_t code_type;
};
// GoogleTest finds this by argument type and prints it for a failed case instead of the raw bytes.
void PrintTo(const DescribeCase& c, std::ostream* os) {
  *os << (c.blank_padding ? "blank padding" : "no blank padding") << ", char(10) as "
      << c.code_type;
}

class RealDescribeTest : public RealBridgeTest,
                         public ::testing::WithParamInterface<DescribeCase> {};

TEST_P(RealDescribeTest, TwelveColumnsAreDescribedAndFixedUp) {
  sa_connection* c = nullptr;
  // Padding is chosen when a database is made, so this test needs a second file besides the
  // fixture's, and passes its own connection to each helper.
  std::string file = MakeSaDatabase(tmp_, "described.db", GetParam().blank_padding);
  ASSERT_EQ(b().connect(1, &c, "cn_desc", SaLogin(file).c_str(), nullptr, 0, nullptr), 0);
  Exec(
      "create table wide (id integer not null primary key, name varchar(40),"
      " code char(10), small smallint, big bigint, ratio double,"
      " amount numeric(10,2), born date, at_time time, stamp timestamp,"
      " memo long varchar, pic long binary not null)",
      c);
  Exec("insert into wide (id, code, stamp, pic) values (1, 'ab', '2024-02-29 13:14:15', 'x')", c);
  int16_t number = 0;
  ASSERT_EQ(b().prepare(c, "select * from wide", &number), 0);
  SQLDA* da = nullptr;
  ASSERT_EQ(b().describe(c, 0, nullptr, number, &da), 0) << Error(c);
  // The descriptor must have room for all twelve columns and also report twelve in use.
  ASSERT_EQ(da->sqld, 12);
  ASSERT_EQ(da->sqln, 12);
  struct Expected {
    int16_t type, length, described;
  } expected[] = {
      {496, 4, 496},   {449, 43, 449},    {GetParam().code_type, 11, 453},
      {501, 2, 501},   {609, 8, 609},     {481, 8, 481},
      {485, 522, 485}, {391, 14, 385},    {391, 14, 389},
      {391, 14, 393},  {449, 32764, 457}, {524, 32764, 528},
  };
  for (int i = 0; i < 12; ++i) {
    // The bridge may change a column's type, and the name's length field then holds the type as
    // first described. The column born was described as 385 and is handed out as 391 with length
    // 14, so 385 must be found there. Where nothing was changed, both numbers agree.
    const SQLVAR& v = da->sqlvar[i];
    EXPECT_EQ(v.sqltype, expected[i].type) << i;
    EXPECT_EQ(v.sqllen, expected[i].length) << i;
    EXPECT_EQ(v.sqlname.length, expected[i].described) << "name length field, column " << i;
  }
  // Allocates a buffer for each column, into which the fetch below writes.
  ASSERT_EQ(b().fillda(c, da), 0);
  ASSERT_EQ(b().declare(c, "wide_cursor", number, 8), 0);
  ASSERT_EQ(b().open(c, "wide_cursor", nullptr), 0) << Error(c);
  ASSERT_EQ(b().fetch(c, "wide_cursor", da, 0, 1), 0) << Error(c);
  const char* code = static_cast<const char*>(da->sqlvar[2].sqldata);
  if (GetParam().blank_padding) {
    // With padding, blanks fill all 11 bytes, "ab" and nine more. There is no terminator among
    // them, so the length has to be given.
    EXPECT_EQ(std::string(code, 11), "ab         ");
  } else {
    EXPECT_STREQ(code, "ab");
  }
  const auto* stamp = static_cast<const SQLANY_DATETIME*>(da->sqlvar[9].sqldata);
  EXPECT_EQ(stamp->year, 2024);
  // Months count from 0 and days from 1, so 29 February is month 1, day 29.
  EXPECT_EQ(stamp->month, 1);
  EXPECT_EQ(stamp->day, 29);
  EXPECT_EQ(stamp->second, 15);
  // The insert gave no value for this column.
  EXPECT_EQ(*da->sqlvar[7].sqlind, -1) << "born is NULL";
  EXPECT_EQ(b().fetch(c, "wide_cursor", da, 0, 1), SA_DATABASE_ERROR);
  EXPECT_EQ(SqlCode(c), 100);
  EXPECT_EQ(b().close(c, "wide_cursor"), 0);
  EXPECT_EQ(b().freefilledda(da), 0);

  SQLDA* input = nullptr;
  ASSERT_EQ(b().prepare(c, "select id from wide where id = ? and code = ?", &number), 0);
  // The first argument after the connection picks the side: 0 described the result columns above,
  // -1 describes the parameters, here the two question marks.
  ASSERT_EQ(b().describe(c, -1, nullptr, number, &input), 0) << Error(c);
  EXPECT_EQ(input->sqld, 2);
  b().freefilledda(input);
  b().connect(0, &c, nullptr, nullptr, nullptr, 0, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Padding, RealDescribeTest,
                         ::testing::Values(DescribeCase{true, 453}, DescribeCase{false, 461}),
                         [](const ::testing::TestParamInfo<DescribeCase>& info) {
                           // Test names may hold only letters, digits and underscores, so the text
                           // from PrintTo would not do here.
                           return info.param.blank_padding ? "BlankPadding" : "NoBlankPadding";
                         });

TEST_F(RealBridgeTest, IdentityAfterInserts) {
  Exec("create table idt (id int default autoincrement primary key, x char(1))");
  Exec("insert into idt (x) values ('a')");
  Exec("insert into idt (x) values ('b')");
  char buffer[40];
  ASSERT_EQ(b().getidentity(c_, buffer, sizeof buffer), 0) << Error();
  EXPECT_STREQ(buffer, "2");
  Exec("insert into idt (x) values ('c')");
  // The second call must see the newest insert, although the bridge may keep its statement from
  // the first.
  ASSERT_EQ(b().getidentity(c_, buffer, sizeof buffer), 0) << Error();
  EXPECT_STREQ(buffer, "3");
  ASSERT_EQ(b().getidentity(c_, buffer, 1), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(RealBridgeTest, CommitAndRollback) {
  sa_connection* other = nullptr;
  ASSERT_EQ(b().connect(1, &other, "cn_other", SaLogin(file_).c_str(), nullptr, 0, nullptr), 0);
  Exec("create table tx (id integer)");
  Exec("insert into tx values (1)");
  EXPECT_EQ(b().transact(c_, 0), 0) << Error();
  // The inserted row is gone, so mode 0 rolls back. The table itself is still there to be counted.
  EXPECT_EQ(Scalar("select count(*) from tx"), "0");
  ASSERT_EQ(b().transact(c_, 2), 0) << Error();
  Exec("insert into tx values (2)");
  EXPECT_EQ(b().transact(c_, 1), 0) << Error();
  // Read through the other connection, which sees the row only because mode 1 committed it. The
  // count of 1 also confirms that the first insert did not come back.
  EXPECT_EQ(Scalar("select count(*) from tx", other), "1");
  EXPECT_EQ(b().transact(c_, 3), SA_BAD_ARGUMENT);
  b().connect(0, &other, nullptr, nullptr, nullptr, 0, nullptr);
}

// Counts to 300 million inside the server, so that the query is still running when the cancel
// arrives.
constexpr char kLongQuery[] =
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000000) "
    "select count(*) from n";

TEST_F(RealBridgeTest, CancelStopsALongQueryFromAnotherThread) {
  EXPECT_EQ(b().cancel_request(c_), SA_BAD_ARGUMENT) << "nothing is running";
  // Starts at 1 to mean that the query has not returned yet; the expected end is
  // SA_DATABASE_ERROR.
  std::atomic<int32_t> result{1};
  testing_gw::BoundedThread runner([&] { result = b().execimm(c_, kLongQuery); });
  // The request may not have started yet: ask until it is told or is over.
  int32_t cancelled = SA_BAD_ARGUMENT;
  EXPECT_TRUE(testing_gw::Eventually(
      [&] {
        // A cancel is refused while nothing is running, so it is repeated until one is accepted.
        // The second condition ends the wait if the query finishes by itself, and the check of
        // "cancelled" then fails.
        cancelled = b().cancel_request(c_);
        return cancelled == 0 || result != 1;
      },
      "the running query takes the cancel"));
  // The thread writes to locals of this test, so it must have ended before they are checked.
  runner.Join();
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(result, SA_DATABASE_ERROR);
  EXPECT_EQ(SqlCode(), -299);
  EXPECT_EQ(Scalar("select 1"), "1") << "the connection stays usable";
}

struct Heard {
  std::vector<std::string> events;
  BridgeModule* bridge = nullptr;
  sa_connection* connection = nullptr;
};
// The user value carries the address of the Heard object, which must therefore outlive the
// connection. Event 7 brings a message whose length is given separately, so the text is built from
// both.
int32_t Listen(intptr_t user, int32_t event, void* data) {
  auto* heard = reinterpret_cast<Heard*>(user);
  if (event == 7) {
    const auto* m = static_cast<const sa_message*>(data);
    heard->events.push_back("7 " + std::to_string(m->type) + " " + std::string(m->text, m->length));
  } else if (event == 1) {
    heard->events.push_back("1");
    // Runs inside the callback while execimm is still waiting, so the request is cancelled without
    // a second thread.
    heard->bridge->cancel_request(heard->connection);  // how the components cancel
  } else {
    heard->events.push_back(std::to_string(event));
  }
  return 0;
}

TEST_F(RealBridgeTest, EventsReachTheCallbacks) {
  Heard heard;
  heard.bridge = &bridge_;
  sa_connection* c = nullptr;
  ASSERT_EQ(b().connect(1, &c, "cn_ev", SaLogin(file_).c_str(), nullptr,
                        reinterpret_cast<intptr_t>(&heard), Listen),
            0);
  // The handle is known only once connect has returned. Events heard during the connect are
  // cleared so that the list below holds just those of one statement.
  heard.connection = c;
  heard.events.clear();
  Exec("message 'hello' type warning to client", c);
  // The message arrives between events 0 and 2, which enclose the request.
  EXPECT_EQ(heard.events, (std::vector<std::string>{"0", "7 1 hello", "2"}));
  EXPECT_EQ(b().execimm(c, kLongQuery), SA_DATABASE_ERROR);
  EXPECT_EQ(SqlCode(c), -299) << "cancelled from the wait event";
  b().connect(0, &c, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(&heard), Listen);
}

}  // namespace
}  // namespace sabridge_test
