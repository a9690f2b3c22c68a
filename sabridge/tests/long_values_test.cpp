// Long values in pieces and the identity value, on the fake.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sabridge/tests/fake_fixture.h"

namespace sabridge_test {
namespace {

using LongValueTest = FakeConnectionTest;

// Collects what sa_getdata hands to its callback: one log entry for each call, and the value put
// back together from the pieces.
struct Received {
  Lines calls;
  std::string value;
};

void Receive(void* destination, const void* data, int32_t length, int32_t offset, int32_t total,
             intptr_t user) {
  auto* r = static_cast<Received*>(destination);
  // An entry reads offset+length/total and then the user value, so the second 3000 bytes of 7000
  // with user 9 give "3000+3000/7000 u9".
  r->calls.push_back(std::to_string(offset) + "+" + std::to_string(length) + "/" +
                     std::to_string(total) + " u" + std::to_string(user));
  // A total of -1 stands for NULL and brings nothing to copy. Otherwise the total is the same for
  // each piece, so resizing again keeps the bytes already copied.
  if (total >= 0) {
    r->value.resize(total);
    std::memcpy(r->value.data() + offset, data, length);
  }
}

TEST_F(LongValueTest, GetDataReadsSevenThousandBytesInThreePieces) {
  std::string value(7000, '\0');
  // The 26-letter cycle does not divide 3000, so the pieces start at different letters ('a', 'k',
  // 'u') and a swapped or misplaced piece would show in the comparison.
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
  fake_.long_value = value;
  Received r;
  ASSERT_EQ(sa_getdata(handle_, "c1", 2, &r, Receive, 9), 0);
  EXPECT_EQ(r.calls, (Lines{"0+3000/7000 u9", "3000+3000/7000 u9", "6000+1000/7000 u9"}));
  EXPECT_EQ(r.value, value);
  // Each piece costs one client call, whose offset is the number of bytes already delivered.
  EXPECT_EQ(fake_.Take(), (Lines{"dbpp_get_data c1 col=2 offset=0 525/3002+ind 0",
                                 "dbpp_get_data c1 col=2 offset=3000 525/3002+ind 0",
                                 "dbpp_get_data c1 col=2 offset=6000 525/3002+ind 0"}));
}

// NULL and the empty string both reach the callback exactly once and differ only in the total, -1
// against 0. A value of exactly 3000 bytes must not cause a second, empty call, while 3001 bytes
// leave a last piece of one byte.
TEST_F(LongValueTest, GetDataEdgeValues) {
  struct Case {
    std::optional<std::string> value;
    Lines calls;
  } cases[] = {
      {std::nullopt, {"0+0/-1 u0"}},
      {std::string(), {"0+0/0 u0"}},
      {std::string(3000, 'x'), {"0+3000/3000 u0"}},
      {std::string(3001, 'x'), {"0+3000/3001 u0", "3000+1/3001 u0"}},
  };
  for (const Case& tc : cases) {
    fake_.long_value = tc.value;
    Received r;
    EXPECT_EQ(sa_getdata(handle_, "c1", 1, &r, Receive, 0), 0);
    EXPECT_EQ(r.calls, tc.calls);
  }
}

TEST_F(LongValueTest, GetDataStopsOnAnEmptyPieceAndOnErrors) {
  fake_.long_value = std::string(5000, 'x');
  // The fake now reports a total of 5000 but delivers no bytes. The offset would never advance, so
  // sa_getdata has to give up instead of asking for the same piece again; the callback has seen
  // the empty piece by then.
  fake_.empty_pieces = true;
  Received r;
  EXPECT_EQ(sa_getdata(handle_, "c1", 1, &r, Receive, 0), SA_BAD_ARGUMENT);
  EXPECT_EQ(r.calls, Lines{"0+0/5000 u0"});

  fake_.empty_pieces = false;
  // Queued answers are used up in order: the first piece succeeds and the second fails, so the
  // callback runs once and the error ends the reading.
  fake_.Answer("dbpp_get_data", 0);
  fake_.Answer("dbpp_get_data", -180);
  Received r2;
  EXPECT_EQ(sa_getdata(handle_, "c1", 1, &r2, Receive, 0), SA_DATABASE_ERROR);
  EXPECT_EQ(r2.calls.size(), 1u);

  // The unary plus turns each lambda into a plain function pointer. Without it the four would have
  // different types and could not share one braced list. Each call leaves out one required
  // argument: cursor name, destination, callback or connection.
  for (auto call :
       {+[](sa_connection*c, Received*r) { return sa_getdata(c, nullptr, 1, r, Receive, 0); },
        +[](sa_connection*c, Received*) { return sa_getdata(c, "c1", 1, nullptr, Receive, 0); },
        +[](sa_connection*c, Received*r) { return sa_getdata(c, "c1", 1, r, nullptr, 0); },
        +[](sa_connection*, Received*r) { return sa_getdata(nullptr, "c1", 1, r, Receive, 0); }}) {
    EXPECT_EQ(call(handle_, &r), SA_BAD_ARGUMENT);
  }
}

// A reader over a std::string; `fail_at` answers -1 from that offset on.
struct Source {
  explicit Source(std::string v) : value(std::move(v)) {}
  std::string value;
  Lines calls;
  // A negative value switches the failure off, because Read tests for it before comparing offsets.
  int32_t fail_at = -1;
};

// The callback sa_set uses to fetch the value piece by piece. The source travels as an integer and
// is cast back here; the result is the number of bytes written, or -1 to give up.
int32_t Read(intptr_t source, int32_t offset, void* buffer, int32_t maximum, int32_t binary,
             intptr_t user) {
  auto* s = reinterpret_cast<Source*>(source);
  // The flag is logged as "text" for 0 and "bin" for 1, and any other number as it is, so a test
  // can tell whether the bridge changed it on the way.
  s->calls.push_back(std::to_string(offset) + " max=" + std::to_string(maximum) +
                     (binary == 0   ? " text"
                      : binary == 1 ? " bin"
                                    : " flag=" + std::to_string(binary)) +
                     " u" + std::to_string(user));
  if (s->fail_at >= 0 && offset >= s->fail_at) return -1;
  // Copies no more than what is left: at offset 5998 of 7000 that is 1002 bytes. The offset must
  // not lie past the end, or the count would be negative.
  int32_t n = std::min<int32_t>(maximum, static_cast<int32_t>(s->value.size()) - offset);
  std::memcpy(buffer, s->value.data() + offset, n);
  return n;
}

// Passes the size of the source as the length and 5 as the user value, which is the "u5" in the
// logs. It reads the source before calling, so tests that need a null source or reader call sa_set
// directly.
int32_t Set(sa_connection* c, int32_t mode, const char* name, bool binary, Source* s) {
  return sa_set(c, mode, name, binary ? 1 : 0, reinterpret_cast<intptr_t>(s),
                static_cast<int32_t>(s->value.size()), Read, 5);
}

// The client calls expected for one piece: create the buffer variable, fill it from the program's
// memory, append it to v1 and drop it. Three of these steps prepare a statement and take the
// numbers first to first + 2; the append runs immediately and takes none.
Lines Round(int first, const char* type, const char* set, const char* piece) {
  auto n = [](int i) { return std::to_string(i); };
  return {"dbpp_prepare_describe sabridge stat=0 'CREATE VARIABLE sUniBuf " + std::string(type) +
              "' out=nil flags=2",
          "dbpp_execute_into stat=" + n(first) + " in=nil out=nil",
          "dbpp_dropstmt stat=" + n(first),
          "dbpp_prepare_describe sabridge stat=0 'SET sUniBuf = " + std::string(set) +
              "' out=nil flags=2",
          "dbpp_execute_into stat=" + n(first + 1) + " in=" + piece + " out=nil",
          "dbpp_dropstmt stat=" + n(first + 1),
          "dbpp_execute_imm 'SET v1 = v1 || sUniBuf' kind=1",
          "dbpp_prepare_describe sabridge stat=0 'DROP VARIABLE sUniBuf' out=nil flags=2",
          "dbpp_execute_into stat=" + n(first + 2) + " in=nil out=nil",
          "dbpp_dropstmt stat=" + n(first + 2)};
}

TEST_F(LongValueTest, SetWritesTextInPiecesOf2999Characters) {
  Source s{std::string(7000, 't')};
  // The marks sit on both sides of the first cut: index 2998 is the last character of piece one
  // and 2999 the first of piece two. A character lost or doubled there would change the assembled
  // value.
  s.value[2998] = 'A';
  s.value[2999] = 'B';
  ASSERT_EQ(Set(handle_, 0, "v1", false, &s), 0);
  EXPECT_EQ(s.calls,
            (Lines{"0 max=2999 text u5", "2999 max=2999 text u5", "5998 max=1002 text u5"}));
  // The target variable is created and set to an empty string once, before the rounds start
  // appending to it.
  Lines expected = {"dbpp_execute_imm 'CREATE VARIABLE v1 LONG VARCHAR' kind=1",
                    "dbpp_execute_imm 'SET v1 = ''' kind=1"};
  // A round uses three statement numbers, so the three pieces start at 2, 5 and 8.
  for (int first : {2, 5, 8}) {
    Lines round = Round(first, "LONG VARCHAR", ":sBuf", "460/3000");
    expected.insert(expected.end(), round.begin(), round.end());
  }
  EXPECT_EQ(fake_.Take(), expected);
  EXPECT_EQ(fake_.assembled(), s.value);
}

TEST_F(LongValueTest, SetWritesBinaryInPiecesOf3000Bytes) {
  Source s{std::string(6500, '\0')};
  // Multiplying by 7 runs through all 256 byte values, zero included, so a copy that stopped at a
  // zero byte would be noticed.
  for (size_t i = 0; i < s.value.size(); ++i) s.value[i] = static_cast<char>(i * 7);
  ASSERT_EQ(Set(handle_, 0, "v1", true, &s), 0);
  EXPECT_EQ(s.calls, (Lines{"0 max=3000 bin u5", "3000 max=3000 bin u5", "6000 max=500 bin u5"}));
  Lines calls = fake_.Take();
  EXPECT_EQ(calls[0], "dbpp_execute_imm 'CREATE VARIABLE v1 LONG BINARY' kind=1");
  Lines round = Round(2, "LONG BINARY", ":rcPiece", "524/3002");
  // The first two calls create and empty v1; the ten after them are the first round.
  EXPECT_EQ(Lines(calls.begin() + 2, calls.begin() + 12), round);
  EXPECT_EQ(fake_.assembled(), s.value);
}

// Even with nothing to read, the reader is asked once and one full round runs, appending an empty
// piece.
TEST_F(LongValueTest, SetEmptyValueCallsTheReaderOnceWithMaximumZero) {
  Source s{""};
  ASSERT_EQ(Set(handle_, 0, "v1", false, &s), 0);
  EXPECT_EQ(s.calls, Lines{"0 max=0 text u5"});
  EXPECT_EQ(fake_.Matching("dbpp_execute_imm 'SET v1 = v1 || sUniBuf'").size(), 1u);
  EXPECT_EQ(fake_.assembled(), "");
}

TEST_F(LongValueTest, SetHandsTheBinaryFlagToTheReaderAsGiven) {
  Source s{"ab"};
  // Called directly because Set would reduce the flag to 0 or 1. The bridge takes -1 as binary
  // when it picks the variable's type, yet hands -1 on to the reader.
  ASSERT_EQ(sa_set(handle_, 0, "v1", -1, reinterpret_cast<intptr_t>(&s), 2, Read, 5), 0);
  EXPECT_EQ(s.calls, Lines{"0 max=2 flag=-1 u5"});
  EXPECT_EQ(fake_.Take()[0], "dbpp_execute_imm 'CREATE VARIABLE v1 LONG BINARY' kind=1");
  EXPECT_EQ(fake_.assembled(), "ab");
}

// A reader that answers -1 is not reported as an error: the result is 0 and v1 keeps the pieces
// appended so far, here the first 2999 characters. The caller can't tell this from a complete
// value by the result.
TEST_F(LongValueTest, SetStopsQuietlyWhenTheReaderGivesUp) {
  Source s{std::string(5000, 'x')};
  s.fail_at = 2999;
  ASSERT_EQ(Set(handle_, 0, "v1", false, &s), 0);
  EXPECT_EQ(fake_.Matching("dbpp_execute_imm 'SET v1 = v1 || sUniBuf'").size(), 1u);
  EXPECT_EQ(fake_.assembled(), std::string(2999, 'x'));
}

TEST_F(LongValueTest, SetModesAndNames) {
  Source s{"abc"};
  // Mode 1 only drops the variable and mode 2 does nothing but still returns 0. Neither calls the
  // reader.
  EXPECT_EQ(Set(handle_, 1, "v1", false, &s), 0);
  EXPECT_EQ(fake_.Take(), Lines{"dbpp_execute_imm 'DROP VARIABLE v1' kind=1"});
  EXPECT_EQ(Set(handle_, 2, "v1", false, &s), 0);
  EXPECT_TRUE(fake_.Take().empty());
  EXPECT_TRUE(s.calls.empty());

  const std::string name31(31, 'v'), name32(32, 'v');
  // The name becomes part of the statement text, so it is checked first: at most 31 characters, no
  // digit in front, and no blanks, quotes or punctuation. The drop mode has to refuse the same
  // names as the create mode.
  for (const char* bad : {name32.c_str(), "v1; drop table t", "v 1", "1v", "", "v-1", "\"v\""}) {
    EXPECT_EQ(Set(handle_, 0, bad, false, &s), SA_BAD_ARGUMENT) << bad;
    EXPECT_EQ(Set(handle_, 1, bad, false, &s), SA_BAD_ARGUMENT) << bad;
  }
  EXPECT_EQ(sa_set(handle_, 0, nullptr, 0, reinterpret_cast<intptr_t>(&s), 3, Read, 0),
            SA_BAD_ARGUMENT);
  EXPECT_EQ(sa_set(handle_, 0, "v1", 0, 0, 3, Read, 0), SA_BAD_ARGUMENT);
  EXPECT_EQ(sa_set(handle_, 0, "v1", 0, reinterpret_cast<intptr_t>(&s), 3, nullptr, 0),
            SA_BAD_ARGUMENT);
  // All the refusals above happen before the client is called.
  EXPECT_TRUE(fake_.Take().empty());
  EXPECT_EQ(Set(handle_, 1, name31.c_str(), false, &s), 0);
  EXPECT_EQ(Set(handle_, 1, "_Var_9", false, &s), 0);
}

TEST_F(LongValueTest, FailedRoundDropsTheBufferAndKeepsTheFirstError) {
  Source s{std::string(100, 'x')};
  fake_.Answer("dbpp_execute_imm", 0);     // CREATE VARIABLE v1
  fake_.Answer("dbpp_execute_imm", 0);     // SET v1 = ''
  fake_.Answer("dbpp_execute_imm", -157);  // the append
  EXPECT_EQ(Set(handle_, 0, "v1", false, &s), SA_DATABASE_ERROR);
  Lines calls = fake_.Take();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "dbpp_execute_imm 'SET v1 = v1 || sUniBuf' kind=1");
  EXPECT_EQ(calls.back(), "dbpp_execute_imm 'DROP VARIABLE sUniBuf' kind=1");
  // The clean-up drop runs after the failed append, but the error kept for the caller is still
  // that of the append.
  EXPECT_EQ(sa_getlasterror(handle_, nullptr, 0), -157);
  EXPECT_EQ(LastErrorText(), "fake error -157");

  // A failed execute of the piece still drops its statement.
  fake_.Answer("dbpp_execute_into", 0);
  // The first execute creates the buffer and the second, which fills it, fails. The statement is
  // number 5 because the round above used 2 and 3 and this one's create used 4.
  fake_.Answer("dbpp_execute_into", -188);
  EXPECT_EQ(Set(handle_, 0, "v2", true, &s), SA_DATABASE_ERROR);
  calls = fake_.Take();
  EXPECT_EQ(Lines(calls.end() - 3, calls.end()),
            (Lines{"dbpp_execute_into stat=5 in=524/3002 out=nil", "dbpp_dropstmt stat=5",
                   "dbpp_execute_imm 'DROP VARIABLE sUniBuf' kind=1"}));
  EXPECT_EQ(sa_getlasterror(handle_, nullptr, 0), -188);

  // Creating the caller's variable fails: nothing more runs.
  fake_.Answer("dbpp_execute_imm", -261);
  EXPECT_EQ(Set(handle_, 0, "v1", false, &s), SA_DATABASE_ERROR);
  // Only the failed create is logged: with no target variable there is no buffer to fill and
  // nothing to drop.
  EXPECT_EQ(fake_.Take().size(), 1u);
}

TEST_F(LongValueTest, IdentityIsPreparedOnceAndReused) {
  char buffer[40];
  ASSERT_EQ(sa_getidentity(handle_, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "42");
  EXPECT_EQ(
      fake_.Take(),
      (Lines{"alloc_sqlda 1",
             "dbpp_prepare_describe sabridge stat=0 'select cast( @@identity as char( 33 ) "
             ")' out=da flags=259",
             "fill_sqlda", "dbpp_open curs_identity sabridge stat=2 in=nil 0,0,1",
             "dbpp_fetch curs_identity kind=2 offset=1 out=da 0,0", "dbpp_close curs_identity"}));
  // The column's type was changed in the descriptor so that the value arrives as a string.
  EXPECT_EQ(handle_->identity_descriptor->sqlvar[0].sqltype, SQLTYPE_STRING);

  fake_.identity = "1234567";
  // The size includes the terminator, so 5 leaves room for "1234", and a size of 1 gives an empty
  // string. Cutting the value short is not an error.
  ASSERT_EQ(sa_getidentity(handle_, buffer, 5), 0);
  EXPECT_STREQ(buffer, "1234");
  EXPECT_EQ(fake_.Take(), (Lines{"dbpp_open curs_identity sabridge stat=2 in=nil 0,0,1",
                                 "dbpp_fetch curs_identity kind=2 offset=1 out=da 0,0",
                                 "dbpp_close curs_identity"}));
  ASSERT_EQ(sa_getidentity(handle_, buffer, 1), 0);
  EXPECT_STREQ(buffer, "");
  fake_.Take();

  // Closing the connection releases the kept statement and descriptor.
  sa_connect(0, &handle_, nullptr, nullptr, nullptr, 0, nullptr);
  // The callbacks go first, then the kept statement and its descriptor. The statement has to be
  // dropped while the connection still exists, so the disconnect comes after it.
  EXPECT_EQ(fake_.Take(),
            (Lines{"db_register_a_callback 1 nil", "db_register_a_callback 0 nil",
                   "db_register_a_callback 2 nil", "db_register_a_callback 7 nil",
                   "db_register_a_callback 9 nil", "db_register_a_callback 8 nil",
                   "dbpp_dropstmt stat=2", "free_filled_sqlda", "dbpp_disconnect cn1", "db_fini"}));
}

TEST_F(LongValueTest, FailedIdentityFetchClosesTheCursorAndStartsAfreshNextTime) {
  char buffer[10] = "untouched";
  fake_.Answer("dbpp_fetch", -300);
  // The close fails as well, but the fetch failed first and its -300 is what must be reported.
  fake_.Answer("dbpp_close", -180);
  EXPECT_EQ(sa_getidentity(handle_, buffer, sizeof buffer), SA_DATABASE_ERROR);
  EXPECT_STREQ(buffer, "untouched");
  Lines calls = fake_.Take();
  EXPECT_EQ(Lines(calls.end() - 3, calls.end()),
            (Lines{"dbpp_close curs_identity", "dbpp_dropstmt stat=2", "free_filled_sqlda"}));
  EXPECT_EQ(sa_getlasterror(handle_, nullptr, 0), -300);
  EXPECT_EQ(LastErrorText(), "fake error -300");
  // With the descriptor and statement gone, the next call prepares everything again instead of
  // reusing a half-finished state.
  EXPECT_EQ(handle_->identity_descriptor, nullptr);
  EXPECT_EQ(fake_.live_descriptors(), 0);

  ASSERT_EQ(sa_getidentity(handle_, buffer, sizeof buffer), 0);
  EXPECT_EQ(fake_.Take().front(), "alloc_sqlda 1");
  EXPECT_STREQ(buffer, "42");
}

// Covers the two failures before a cursor is opened. Both must free the descriptor, keep no
// statement number and leave the caller's buffer alone; a failed fill gives SA_BAD_ARGUMENT
// because no database error lies behind it.
TEST_F(LongValueTest, FailedIdentityPrepareOrFillLeavesNothingBehind) {
  char buffer[10] = "untouched";
  fake_.Answer("dbpp_prepare_describe", -131);
  EXPECT_EQ(sa_getidentity(handle_, buffer, sizeof buffer), SA_DATABASE_ERROR);
  EXPECT_EQ(fake_.live_descriptors(), 0);
  fake_.fill_returns_null = true;
  EXPECT_EQ(sa_getidentity(handle_, buffer, sizeof buffer), SA_BAD_ARGUMENT);
  EXPECT_EQ(fake_.live_descriptors(), 0);
  EXPECT_EQ(handle_->identity_statement, 0);
  EXPECT_STREQ(buffer, "untouched");
}

}  // namespace
}  // namespace sabridge_test
