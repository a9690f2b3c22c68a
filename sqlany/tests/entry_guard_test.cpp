// No exception leaves an entry point of the client library: whatever is
// thrown inside a call ends that call with -300 and the exception's text,
// and the connection stays usable. Hostile statements and descriptors that
// used to throw are ordinary SQL errors.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

// A table t with one row.
class EntryGuardTest : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    ASSERT_EQ(c_.Exec("create table t (a integer primary key, b varchar(10));"
                      "insert into t values (1, 'x'); commit"),
              0)
        << c_.Message();
  }
};

// What the throwing callbacks throw.
enum class Thrown { kBadAlloc, kRuntimeError, kNotAnException };
Thrown g_thrown = Thrown::kBadAlloc;

void Throw() {
  switch (g_thrown) {
    case Thrown::kBadAlloc:
      throw std::bad_alloc();
    case Thrown::kRuntimeError:
      throw std::runtime_error("callback failure");
    case Thrown::kNotAnException:
      throw 42;
  }
}
int ThrowOnRequest(SQLCA*) { return Throw(), 0; }
int ThrowOnMessage(SQLCA*, unsigned short, int32_t, unsigned short, char*) { return Throw(), 0; }

// Every entry point that runs a request, called with a callback that throws
// when the request starts (inside the call) or finishes (while the call
// returns), and with each kind of throw.
TEST_F(EntryGuardTest, AThrowInsideACallEndsItWithRuntimeError) {
  short number = c_.Prepare("select a, b from t");
  ASSERT_EQ(c_.ca.sqlcode, 0);
  char cursor[] = "guard_cursor";
  SQLDA* da = alloc_sqlda(2);
  SQLCA* ca = &c_.ca;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"prepare_describe", [&] { c_.Prepare("select 1"); }},
      {"select", [&] { dbpp_select(ca, nullptr, nullptr, &number, nullptr, da); }},
      {"execute_into", [&] { dbpp_execute_into(ca, nullptr, nullptr, &number, nullptr, da); }},
      {"execute_imm", [&] { c_.Exec("select 1"); }},
      {"declare", [&] { dbpp_declare(ca, cursor, nullptr, nullptr, &number, 0); }},
      {"open", [&] { dbpp_open(ca, cursor, nullptr, nullptr, &number, nullptr, 0, 0, 0); }},
      {"fetch", [&] { dbpp_fetch(ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0); }},
      {"get_data", [&] { dbpp_get_data(ca, cursor, 1, 0, da, 0); }},
      {"describe", [&] { dbpp_describe(ca, nullptr, nullptr, &number, da, 1); }},
      {"describe_cursor", [&] { dbpp_describe_cursor(ca, cursor, da, 1); }},
      {"put_into", [&] { dbpp_put_into(ca, cursor, da, nullptr); }},
      {"update", [&] { dbpp_update(ca, cursor, da); }},
      {"delete", [&] { dbpp_delete(ca, cursor, nullptr, nullptr); }},
      {"resume", [&] { dbpp_resume(ca, cursor); }},
      {"close", [&] { dbpp_close(ca, cursor); }},
      {"commit", [&] { dbpp_commit(ca, 0); }},
      {"rollback", [&] { dbpp_rollback(ca, 0); }},
      {"dropstmt", [&] { c_.Drop(number); }},
  };
  const std::pair<Thrown, const char*> throws[] = {
      {Thrown::kBadAlloc, "Run time SQL error -- std::bad_alloc"},
      {Thrown::kRuntimeError, "Run time SQL error -- callback failure"},
      {Thrown::kNotAnException, "Run time SQL error -- unknown exception"},
  };
  for (int event : {SQLANY_EVENT_START, SQLANY_EVENT_FINISH}) {
    for (const auto& [thrown, text] : throws) {
      g_thrown = thrown;
      for (const auto& [name, call] : calls) {
        db_register_a_callback(ca, event, reinterpret_cast<SQLANY_CALLBACK>(ThrowOnRequest));
        call();
        EXPECT_EQ(c_.ca.sqlcode, -300) << name << " event " << event;
        EXPECT_EQ(c_.Message(), text) << name;
        db_register_a_callback(ca, event, nullptr);
        EXPECT_EQ(c_.Scalar("select 1"), "1") << "usable after " << name;
      }
    }
  }
  free_sqlda(da);
}

TEST_F(EntryGuardTest, AThrowFromAMessageCallbackEndsTheBatch) {
  g_thrown = Thrown::kRuntimeError;
  db_register_a_callback(&c_.ca, SQLANY_EVENT_MESSAGE,
                         reinterpret_cast<SQLANY_CALLBACK>(ThrowOnMessage));
  EXPECT_EQ(c_.Exec("message 'hi' to client; insert into t values (2, 'y')"), -300);
  EXPECT_EQ(c_.Message(), "Run time SQL error -- callback failure");
  db_register_a_callback(&c_.ca, SQLANY_EVENT_MESSAGE, nullptr);
  EXPECT_EQ(c_.Scalar("select count(*) from t"), "1") << "the batch stopped at the message";
}

// SQLite calls the progress handler, which reports waits; a throw there
// must not pass back through SQLite.
TEST_F(EntryGuardTest, AThrowFromAWaitCallbackStopsTheStatement) {
  g_thrown = Thrown::kRuntimeError;
  db_register_a_callback(&c_.ca, SQLANY_EVENT_WAIT,
                         reinterpret_cast<SQLANY_CALLBACK>(ThrowOnRequest));
  EXPECT_EQ(c_.Exec("with recursive n(i) as (select 1 union all select i + 1 from n "
                    "where i < 300000000) select count(*) from n"),
            -300);
  EXPECT_EQ(c_.Message(), "Run time SQL error -- callback failure");
  db_register_a_callback(&c_.ca, SQLANY_EVENT_WAIT, nullptr);
  EXPECT_EQ(c_.Scalar("select count(*) from t"), "1");
}

TEST_F(EntryGuardTest, BadRowCountsAreSqlErrors) {
  const std::pair<const char*, int> cases[] = {
      {"SELECT TOP 1 START AT 99999999999999999999 * FROM t", -158},
      {"SELECT TOP 1 START AT .5 * FROM t", -131},
      {"SELECT TOP 99999999999999999999 * FROM t", -158},
  };
  for (const auto& [sql, code] : cases) {
    EXPECT_EQ(c_.Exec(sql), code) << sql;
    c_.Prepare(sql);
    EXPECT_EQ(c_.ca.sqlcode, code) << "prepare " << sql;
  }
  EXPECT_EQ(c_.Scalar("SELECT TOP 1 START AT 1 b FROM t"), "x");
}

// A packed decimal given as input: precision in the low byte of sqllen,
// scale in the high byte.
TEST_F(EntryGuardTest, BadDecimalInputIsAConversionError) {
  short number = c_.Prepare("select ?");
  ASSERT_EQ(c_.ca.sqlcode, 0);
  SQLDA* in = alloc_sqlda(1);
  in->sqld = 1;
  in->sqlvar[0].sqltype = SQLTYPE_DECIMAL;
  struct Case {
    int16_t sqllen;
    unsigned char bytes[3];
    int code;
  } cases[] = {
      {(5 << 8) | 2, {0x12, 0x3c}, -157},    // scale above precision
      {0, {0x0c}, -157},                      // precision 0
      {(1 << 8) | 3, {0x1a, 0x3c}, -157},    // a digit nibble of 10
      {(1 << 8) | 3, {0x12, 0x3d}, 0},       // -12.3
  };
  for (const Case& c : cases) {
    in->sqlvar[0].sqllen = c.sqllen;
    ASSERT_NE(fill_sqlda(in), nullptr);
    std::memcpy(in->sqlvar[0].sqldata, c.bytes, (c.sqllen & 0xff) / 2 + 1);
    *in->sqlvar[0].sqlind = 0;
    dbpp_execute_into(&c_.ca, nullptr, nullptr, &number, in, nullptr);
    EXPECT_EQ(c_.ca.sqlcode, c.code) << c.sqllen << ": " << c_.Message();
  }
  free_filled_sqlda(in);
  c_.Drop(number);
}

}  // namespace
}  // namespace sqlany_test
