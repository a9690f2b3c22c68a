// Transactions, statements, cursors and connection reports on the fake.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "sabridge/cursor_options.h"
#include "sabridge/tests/fake_fixture.h"

namespace sabridge_test {
namespace {

using StatementTest = FakeConnectionTest;

// Kind 0 rolls back and kind 1 commits with one client call each, while kind 2 has to prepare,
// execute and drop a BEGIN TRANSACTION statement.
TEST_F(StatementTest, TransactKinds) {
  EXPECT_EQ(sa_transact(handle_, 0), 0);
  EXPECT_EQ(sa_transact(handle_, 1), 0);
  EXPECT_EQ(sa_transact(handle_, 2), 0);
  // The new statement goes in as 0 and comes back as 2, because statement 1 was already used by
  // the padding query. Selections of the connection do not appear in what Take returns.
  EXPECT_EQ(fake_.Take(),
            (Lines{"dbpp_rollback 0", "dbpp_commit 0",
                   "dbpp_prepare_describe sabridge stat=0 'BEGIN TRANSACTION' out=nil flags=2",
                   "dbpp_execute_into stat=2 in=nil out=nil", "dbpp_dropstmt stat=2"}));
  EXPECT_EQ(sa_transact(handle_, 3), SA_BAD_ARGUMENT);
  // Take has emptied the log, so this one selection belongs to the call with kind 3: the
  // connection is selected first and the kind is checked afterwards.
  EXPECT_EQ(fake_.Matching("dbpp_setconnect"), Lines{"dbpp_setconnect cn1"});
  // A negative client code from the commit itself must reach the caller as SA_DATABASE_ERROR and
  // not be lost as a success.
  fake_.Answer("dbpp_commit", -300);
  EXPECT_EQ(sa_transact(handle_, 1), SA_DATABASE_ERROR);
}

// The statement is dropped even though executing it failed, otherwise it would stay prepared on
// the connection. That drop succeeds, so the bridge has to keep -210 aside or the drop's own
// result would replace it.
TEST_F(StatementTest, FailedBeginIsDroppedAndKeepsItsError) {
  fake_.Answer("dbpp_execute_into", -210);
  EXPECT_EQ(sa_transact(handle_, 2), SA_DATABASE_ERROR);
  EXPECT_EQ(fake_.Take().back(), "dbpp_dropstmt stat=2");
  // A null buffer of length 0 is accepted when only the code is wanted.
  EXPECT_EQ(sa_getlasterror(handle_, nullptr, 0), -210);
  EXPECT_EQ(LastErrorText(), "fake error -210");
  // The next selection forgets the kept error.
  EXPECT_EQ(sa_transact(handle_, 1), 0);
  EXPECT_EQ(LastErrorText(), "");
}

// If the connection cannot be selected, the statement must not be sent, since it could run on
// whichever connection was current before. The log stays empty and the selection's own code, -108,
// is what the caller reads.
TEST_F(StatementTest, FailedSelectionStopsTheCall) {
  fake_.Answer("dbpp_setconnect", -108);
  EXPECT_EQ(sa_execimm(handle_, "select 1"), SA_DATABASE_ERROR);
  EXPECT_TRUE(fake_.Take().empty());
  EXPECT_EQ(sa_getlasterror(handle_, nullptr, 0), -108);
}

// Flag 8 adds 0x0002 to whatever else is chosen, 2 gives 0x4000 and 4 gives 0x0400. When 2 and 4
// are both set, 2 wins: 8 | 2 | 4 gives 0x4002, not 0x4402. Flag 1 adds nothing.
TEST(CursorOption, FlagsMapToOptions) {
  struct Case {
    int32_t flags;
    uint32_t option;
  } cases[] = {{8 | 2, 0x4002}, {8 | 4, 0x0402}, {8, 0x0002},    {8 | 2 | 4, 0x4002},
               {2, 0x4000},     {2 | 4, 0x4000}, {4, 0x0400},    {1, 0},
               {0, 0},          {1 | 8, 0x0002}, {1 | 4, 0x0400}};
  for (const Case& tc : cases) {
    EXPECT_EQ(sabridge::CursorOption(tc.flags), tc.option) << tc.flags;
  }
}

// Some rows pin down conversions. Statement 0 is accepted without a client call, and 0x10007 is
// cut to its low 16 bits, so statement 7 is dropped. In the fetch rows, -1 with offset 5 becomes
// kind 1, and 0 with offset -1 becomes kind 2. Operations 1, 2 and 3 of sa_curschange become put,
// update and delete.
TEST_F(StatementTest, EachExportMakesItsClientCall) {
  int16_t number = 0;
  struct Case {
    std::function<int32_t()> call;
    Lines expected;
  } cases[] = {
      {[&] { return sa_prepare(handle_, "select 1", &number); },
       {"dbpp_prepare_describe sabridge stat=0 'select 1' out=nil flags=3"}},
      {[&] { return sa_unprepare(handle_, 0); }, {}},
      {[&] { return sa_unprepare(handle_, 0x10007); }, {"dbpp_dropstmt stat=7"}},
      {[&] { return sa_declare(handle_, "c1", 7, 8 | 4); },
       {"dbpp_declare c1 sabridge stat=7 option=0x0402"}},
      {[&] { return sa_open(handle_, "c1", nullptr); }, {"dbpp_open c1 nil stat=nil in=nil 0,0,0"}},
      {[&] { return sa_fetch(handle_, "c1", nullptr, -1, 5); },
       {"dbpp_fetch c1 kind=1 offset=5 out=nil 0,0"}},
      {[&] { return sa_fetch(handle_, "c1", nullptr, 0, -1); },
       {"dbpp_fetch c1 kind=2 offset=-1 out=nil 0,0"}},
      {[&] { return sa_curschange(handle_, "c1", 1, nullptr, nullptr); },
       {"dbpp_put_into c1 nil nil"}},
      {[&] { return sa_curschange(handle_, "c1", 2, nullptr, nullptr); }, {"dbpp_update c1 nil"}},
      {[&] { return sa_curschange(handle_, "c1", 3, nullptr, nullptr); },
       {"dbpp_delete c1 nil nil"}},
      {[&] { return sa_exec(handle_, 7, nullptr, nullptr); },
       {"dbpp_execute_into stat=7 in=nil out=nil"}},
      {[&] { return sa_execimm(handle_, "delete from t"); },
       {"dbpp_execute_imm 'delete from t' kind=1"}},
      {[&] { return sa_resume(handle_, "c1"); }, {"dbpp_resume c1"}},
      {[&] { return sa_close(handle_, "c1"); }, {"dbpp_close c1"}},
  };
  // Taking the log after each call empties it, so a row is compared with its own client calls
  // only.
  for (Case& tc : cases) {
    EXPECT_EQ(tc.call(), 0);
    EXPECT_EQ(fake_.Take(), tc.expected);
  }
  EXPECT_EQ(number, 2);  // the padding query had statement 1
}

// Fetch and resume turn any non-zero code into -2, warnings included, while exec fails only on a
// negative one. Code 100 therefore gives -2 from a fetch but 0 from exec.
TEST_F(StatementTest, FetchAndResumeReportEveryNonZeroCode) {
  struct Case {
    int code;
    int32_t fetch, exec;
  } cases[] = {{0, 0, 0}, {100, -2, 0}, {104, -2, 0}, {-197, -2, -2}};
  for (const Case& tc : cases) {
    fake_.Answer("dbpp_fetch", tc.code);
    EXPECT_EQ(sa_fetch(handle_, "c1", nullptr, 0, 1), tc.fetch) << tc.code;
    // The result folds different codes into -2, so the caller needs the original code to tell 100
    // from -197.
    EXPECT_EQ(sa_getlasterror(handle_, nullptr, 0), tc.code);
    fake_.Answer("dbpp_resume", tc.code);
    EXPECT_EQ(sa_resume(handle_, "c1"), tc.fetch) << tc.code;
    fake_.Answer("dbpp_execute_into", tc.code);
    EXPECT_EQ(sa_exec(handle_, 3, nullptr, nullptr), tc.exec) << tc.code;
  }
}

// Some exports check their arguments before selecting the connection and others after it. The
// selects column fixes that order for each row, so moving a check in the bridge shows up here.
TEST_F(StatementTest, BadArgumentsGiveMinusThree) {
  // Gives the describe row with a null connection a valid output pointer, so the connection is its
  // only bad argument.
  SQLDA* out = nullptr;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    bool selects;  // the connection is selected before the check
  } cases[] = {
      {"prepare nil text",
       [&] {
         int16_t n;
         return sa_prepare(handle_, nullptr, &n);
       },
       true},
      {"declare nil name", [&] { return sa_declare(handle_, nullptr, 1, 0); }, false},
      {"open nil name", [&] { return sa_open(handle_, nullptr, nullptr); }, false},
      {"close nil name", [&] { return sa_close(handle_, nullptr); }, true},
      {"fetch nil name", [&] { return sa_fetch(handle_, nullptr, nullptr, 0, 1); }, false},
      {"curschange nil name", [&] { return sa_curschange(handle_, nullptr, 1, nullptr, nullptr); },
       false},
      {"curschange op 4", [&] { return sa_curschange(handle_, "c", 4, nullptr, nullptr); }, true},
      {"describe nil out", [&] { return sa_describe(handle_, 0, nullptr, 1, nullptr); }, true},
      {"fillda nil", [&] { return sa_fillda(handle_, nullptr); }, false},
      {"freefilledda nil", [&] { return sa_freefilledda(nullptr); }, false},
      {"execimm nil", [&] { return sa_execimm(handle_, nullptr); }, true},
      {"resume nil name", [&] { return sa_resume(handle_, nullptr); }, true},
      {"getidentity nil buffer", [&] { return sa_getidentity(handle_, nullptr, 10); }, true},
      {"getidentity length 0",
       [&] {
         char b[4];
         return sa_getidentity(handle_, b, 0);
       },
       true},
      {"nil connection exec", [&] { return sa_exec(nullptr, 1, nullptr, nullptr); }, false},
      {"nil connection transact", [&] { return sa_transact(nullptr, 1); }, false},
      {"nil connection describe", [&] { return sa_describe(nullptr, 0, nullptr, 1, &out); }, false},
      {"nil connection cancel", [&] { return sa_cancel_request(nullptr); }, false},
  };
  for (Case& tc : cases) {
    // Clears what earlier rows logged, selections included, so the count below belongs to this
    // call.
    fake_.Take();
    EXPECT_EQ(tc.call(), SA_BAD_ARGUMENT) << tc.what;
    // Matching has to be read before the next Take, which empties the log. The Take after it
    // leaves selections out, so it must be empty even in rows that select.
    EXPECT_EQ(fake_.Matching("dbpp_setconnect").size(), tc.selects ? 1u : 0u) << tc.what;
    EXPECT_TRUE(fake_.Take().empty()) << tc.what;
  }
}

// The arguments here are valid apart from the absent client, so SA_BAD_ARGUMENT can only come from
// that.
TEST_F(StatementTest, WithoutAClientLibraryEveryCallIsRefused) {
  sabridge::SetClientForTesting(nullptr);
  EXPECT_EQ(sa_execimm(handle_, "select 1"), SA_BAD_ARGUMENT);
  EXPECT_EQ(sa_transact(handle_, 1), SA_BAD_ARGUMENT);
  EXPECT_EQ(sa_cancel_request(handle_), SA_BAD_ARGUMENT);
  // Any non-null address will do, as the refusal must come before the pointer is used. A null one
  // would be refused for its own sake and prove nothing.
  EXPECT_EQ(sa_freefilledda(reinterpret_cast<SQLDA*>(&handle_)), SA_BAD_ARGUMENT);
}

// The client's answer is turned round: non-zero becomes 0 for the caller, and 0 becomes
// SA_BAD_ARGUMENT.
TEST_F(StatementTest, CancelPassesTheClientAnswerOn) {
  EXPECT_EQ(sa_cancel_request(handle_), 0);
  fake_.cancel_result = 0;
  EXPECT_EQ(sa_cancel_request(handle_), SA_BAD_ARGUMENT);
  EXPECT_EQ(fake_.Take(), (Lines{"db_cancel_request", "db_cancel_request"}));
}

TEST_F(StatementTest, ReportsOfTheLastCall) {
  char buffer[100];
  std::memset(buffer, 'x', sizeof buffer);
  // Without a connection there is no error to report, so the result is 0 and the buffer keeps its
  // contents.
  EXPECT_EQ(sa_getlasterror(nullptr, buffer, 100), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(sa_getsqlcount(nullptr), 0);

  // The row count is read from the third sqlerrd element, set by hand here because the fake ran no
  // statement that changes rows.
  handle_->sqlca.sqlerrd[2] = 17;
  EXPECT_EQ(sa_getsqlcount(handle_), 17);

  fake_.Answer("dbpp_execute_imm", -141);
  EXPECT_EQ(sa_execimm(handle_, "select * from nope"), SA_DATABASE_ERROR);
  char small[8];
  EXPECT_EQ(sa_getlasterror(handle_, small, sizeof small), -141);
  // Eight bytes hold seven characters and the terminator, so "fake error -141" is cut to "fake
  // er".
  EXPECT_STREQ(small, "fake er");

  char debug[1000];
  std::memset(debug, 'x', sizeof debug);
  EXPECT_EQ(sa_getdebmsg(handle_, debug, sizeof debug), 0);
  // Exactly the first 256 bytes are zeroed whatever length is passed, so byte 256 of the 1000
  // keeps its 'x'. ASSERT stops at the first wrong byte instead of reporting each one.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(debug[i], 0) << i;
  EXPECT_EQ(debug[256], 'x');
  EXPECT_EQ(sa_getdebmsg(nullptr, debug, sizeof debug), 0);
}

}  // namespace
}  // namespace sabridge_test
