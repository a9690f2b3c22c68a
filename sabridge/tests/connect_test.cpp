// Opening, sharing and closing connections, and their events, on the fake.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "sabridge/tests/fake_fixture.h"

namespace sabridge_test {
namespace {

// Tests compare call lists element by element, so the order 1, 0, 2, 7, 9, 8 is part of what is
// expected.
const Lines kRegisterStubs = {"db_register_a_callback 1 stub", "db_register_a_callback 0 stub",
                              "db_register_a_callback 2 stub", "db_register_a_callback 7 stub",
                              "db_register_a_callback 9 stub", "db_register_a_callback 8 stub"};
// Removal follows the same order, with nil in place of the stub.
const Lines kRemoveStubs = {"db_register_a_callback 1 nil", "db_register_a_callback 0 nil",
                            "db_register_a_callback 2 nil", "db_register_a_callback 7 nil",
                            "db_register_a_callback 9 nil", "db_register_a_callback 8 nil"};

// Takes a by value, so the shared constants above are not changed by the append.
Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The log's address travels as the user value that LogEvent gets back. Without a log both user and
// callback are null, and the connection is opened without an event receiver.
int32_t Open(sa_connection** handle, const char* name, const char* key = nullptr,
             EventLog* log = nullptr, const char* text = "uid=u;dbf=x.db") {
  return sa_connect(1, handle, name, text, key, reinterpret_cast<intptr_t>(log),
                    log ? LogEvent : nullptr);
}

// Pass the log that was given to Open: on a shared connection user and callback pick out the
// opener to remove.
int32_t CloseIt(sa_connection** handle, EventLog* log = nullptr) {
  return sa_connect(0, handle, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(log),
                    log ? LogEvent : nullptr);
}

TEST(Connect, OpenSendsNamedConnectionTextReadsPaddingAndRegistersStubs) {
  FakeClient fake;
  EventLog log;
  sa_connection* c = nullptr;
  ASSERT_EQ(Open(&c, "cn9_5_30_120", nullptr, &log), 0);
  ASSERT_NE(c, nullptr);
  // The name is appended to the connect text as ";con=". The padding query and the drop of its
  // statement come before the stubs, so a failure there leaves nothing registered.
  EXPECT_EQ(fake.Take(), Concat({"db_init", "db_string_connect uid=u;dbf=x.db;con=cn9_5_30_120",
                                 "dbpp_prepare_describe sabridge stat=0 'SELECT BLANK_PADDING FROM "
                                 "SYS.SYSINFO' out=nil flags=2",
                                 "dbpp_select stat=1 in=nil out=460/3000", "dbpp_dropstmt stat=1"},
                                kRegisterStubs));
  // The SQLCA's identifier holds the record's address.
  sa_connection* from_sqlca = nullptr;
  // Copied bytewise because sqlcaid is a character array, not a pointer.
  std::memcpy(&from_sqlca, c->sqlca.sqlcaid, sizeof from_sqlca);
  EXPECT_EQ(from_sqlca, c);
  EXPECT_STREQ(c->name, "cn9_5_30_120");
  EXPECT_EQ(c->initialised, 1);
  EXPECT_EQ(c->connected, 1);

  ASSERT_EQ(CloseIt(&c, &log), 0);
  EXPECT_EQ(c, nullptr);
  // The close undoes the open backwards: stubs first, then the disconnect, and db_fini last.
  EXPECT_EQ(fake.Take(), Concat(kRemoveStubs, {"dbpp_disconnect cn9_5_30_120", "db_fini"}));
}

// The whole value has to be "N" in either case. "no" gives 0, so a test of the first letter alone
// would fail here.
TEST(Connect, BlankPaddingOffOnlyForN) {
  struct Case {
    const char* value;
    int no_blank_padding;
  } cases[] = {{"N", 1}, {"n", 1}, {"Y", 0}, {"no", 0}, {"", 0}};
  for (const Case& tc : cases) {
    FakeClient fake;
    fake.blank_padding = tc.value;
    sa_connection* c = nullptr;
    ASSERT_EQ(Open(&c, "cn"), 0);
    EXPECT_EQ(c->no_blank_padding, tc.no_blank_padding) << tc.value;
    CloseIt(&c);
  }
}

// The longest accepted parts make 2963 + 5 for ";con=" + 31 = 2999 bytes, or 3000 with the
// terminator.
TEST(Connect, LengthLimitsAndMissingArguments) {
  FakeClient fake;
  const std::string text2963(2963, 'a'), text2964(2964, 'a');
  const std::string name31(31, 'n'), name32(32, 'n');
  sa_connection* c = nullptr;
  ASSERT_EQ(Open(&c, name31.c_str(), nullptr, nullptr, text2963.c_str()), 0);
  EXPECT_EQ(fake.Matching("db_string_connect")[0],
            "db_string_connect " + text2963 + ";con=" + name31);
  CloseIt(&c);
  fake.Take();

  // The text has its own limit whatever the name: with "cn" the whole would be only 2964 + 5 + 2 =
  // 2971 bytes, yet it is refused.
  EXPECT_EQ(Open(&c, "cn", nullptr, nullptr, text2964.c_str()), SA_BAD_ARGUMENT);
  EXPECT_EQ(Open(&c, name32.c_str()), SA_BAD_ARGUMENT);
  EXPECT_EQ(Open(&c, nullptr), SA_BAD_ARGUMENT);
  EXPECT_EQ(Open(&c, "cn", nullptr, nullptr, nullptr), SA_BAD_ARGUMENT);
  EXPECT_EQ(sa_connect(1, nullptr, "cn", "x", nullptr, 0, nullptr), SA_BAD_ARGUMENT);
  EXPECT_EQ(sa_connect(0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SA_BAD_ARGUMENT);
  EXPECT_EQ(c, nullptr);
  // Refused opens neither reach the client nor store a handle.
  EXPECT_TRUE(fake.Take().empty());
  // A close of a nil handle changes nothing.
  EXPECT_EQ(CloseIt(&c), 0);
  EXPECT_TRUE(fake.Take().empty());
}

TEST(Connect, FailedOpensLeaveARecordThatTheCloseReleases) {
  {
    FakeClient fake;
    // A db_init result of 0 counts as failure. The handle is stored all the same, so the caller
    // still has to close it.
    fake.db_init_result = 0;
    sa_connection* c = nullptr;
    EXPECT_EQ(Open(&c, "cn"), SA_DATABASE_ERROR);
    ASSERT_NE(c, nullptr);
    fake.Take();
    EXPECT_EQ(CloseIt(&c), 0);
    EXPECT_TRUE(fake.Take().empty());  // neither disconnected nor finalised
  }
  {
    FakeClient fake;
    // Here db_init succeeded and only the connect failed, so the close owes a db_fini but no
    // disconnect.
    fake.Answer("db_string_connect", -103);
    sa_connection* c = nullptr;
    EXPECT_EQ(Open(&c, "cn"), SA_DATABASE_ERROR);
    EXPECT_EQ(sa_getlasterror(c, nullptr, 0), -103);
    fake.Take();
    EXPECT_EQ(CloseIt(&c), 0);
    EXPECT_EQ(fake.Take(), Lines{"db_fini"});
  }
}

TEST(Connect, FailedPaddingQueryStillDropsItsStatementAndReportsTheSelectError) {
  FakeClient fake;
  fake.Answer("dbpp_select", -141);
  // The drop fails too, with a different code, to show that the clean-up does not replace the
  // select's -141.
  fake.Answer("dbpp_dropstmt", -130);
  EventLog log;
  sa_connection* c = nullptr;
  EXPECT_EQ(Open(&c, "cn", "key", &log), SA_DATABASE_ERROR);
  Lines calls = fake.Take();
  EXPECT_EQ(calls.back(), "dbpp_dropstmt stat=1");  // no stubs registered after -2
  char text[100];
  EXPECT_EQ(sa_getlasterror(c, text, sizeof text), -141);
  EXPECT_STREQ(text, "fake error -141");
  EXPECT_EQ(c->share_count, 1);  // stays open and shared until the caller closes it
  EXPECT_EQ(CloseIt(&c, &log), 0);
  // No removal lines before the disconnect, since the open failed before any stub was registered.
  EXPECT_EQ(fake.Take(), (Lines{"dbpp_disconnect cn", "db_fini"}));
}

TEST(Connect, SharedKeyJoinsOnTheSameThreadIgnoringCase) {
  FakeClient fake;
  EventLog first, second;
  sa_connection* a = nullptr;
  sa_connection* b = nullptr;
  ASSERT_EQ(Open(&a, "cn1", "Booking", &first), 0);
  fake.Take();
  // The key differs only in case. The name passed by the joiner has no effect: the final
  // disconnect still says cn1.
  ASSERT_EQ(Open(&b, "ignored", "bOOKING", &second), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->share_count, 2);
  EXPECT_TRUE(fake.Take().empty());  // joining makes no client call

  // Every opener receives every event, in the order they were added.
  first.answer = 5;
  second.answer = 7;
  // Fire gives back the answer of the opener added last, 7; the first opener's 5 is dropped.
  EXPECT_EQ(fake.Fire(&a->sqlca, SQLANY_EVENT_WAIT), 7);
  EXPECT_EQ(first.lines, Lines{"1"});
  EXPECT_EQ(second.lines, Lines{"1"});

  // Closing the first opener removes its own callback and leaves the rest.
  sa_connection* closing = a;
  // With one opener left, the close only removes a callback and lowers the count. The client calls
  // wait for the last close.
  ASSERT_EQ(CloseIt(&closing, &first), 0);
  EXPECT_TRUE(fake.Take().empty());
  EXPECT_EQ(b->share_count, 1);
  fake.Fire(&b->sqlca, SQLANY_EVENT_START);
  EXPECT_EQ(first.lines, Lines{"1"});
  EXPECT_EQ(second.lines, (Lines{"1", "0"}));

  ASSERT_EQ(CloseIt(&b, &second), 0);
  EXPECT_EQ(fake.Take(), Concat(kRemoveStubs, {"dbpp_disconnect cn1", "db_fini"}));

  // The key is free again: a new open makes a new connection.
  sa_connection* c = nullptr;
  ASSERT_EQ(Open(&c, "cn2", "booking"), 0);
  EXPECT_EQ(c->share_count, 1);
  CloseIt(&c);
}

TEST(Connect, SharedConnectionIsNotHandedToAnotherThread) {
  FakeClient fake;
  sa_connection* a = nullptr;
  ASSERT_EQ(Open(&a, "cn1", "key"), 0);
  sa_connection* other = nullptr;
  int32_t result = 0;
  // Joined at once, so the two opens never overlap: the refusal comes from the thread being
  // another one, not from timing.
  std::thread([&] { result = Open(&other, "cn2", "KEY"); }).join();
  EXPECT_EQ(result, SA_BAD_ARGUMENT);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(a->share_count, 1);
  CloseIt(&a);
}

TEST(Connect, EmptyShareKeyMakesAConnectionOfItsOwn) {
  FakeClient fake;
  sa_connection* a = nullptr;
  sa_connection* b = nullptr;
  ASSERT_EQ(Open(&a, "cn1", ""), 0);
  ASSERT_EQ(Open(&b, "cn2", ""), 0);
  EXPECT_NE(a, b);
  // An empty key is stored as no key at all; otherwise the second open would have joined the
  // first.
  EXPECT_EQ(a->share_key, nullptr);
  CloseIt(&a);
  CloseIt(&b);
}

TEST(Connect, EventsHandTheirDataToTheCallback) {
  FakeClient fake;
  EventLog log;
  sa_connection* c = nullptr;
  ASSERT_EQ(Open(&c, "cn", nullptr, &log), 0);
  // Only events 7 and 9 bring data to the log; the others show up as their bare number.
  for (int event : {0, 1, 2, 7, 8, 9}) fake.Fire(&c->sqlca, event);
  EXPECT_EQ(log.lines,
            (Lines{"0", "1", "2", "7 type=2 code=1234 text=server says hi", "8", "9 debug text"}));
  CloseIt(&c, &log);
}

TEST(Connect, MessageBlockIsFourWordsWithThePointerLast) {
  EXPECT_EQ(offsetof(sa_message, type), 0u);
  // The three 4-byte fields end at 12. An 8-byte pointer has to start at a multiple of 8, so 4
  // bytes of padding put text at 16.
  EXPECT_EQ(offsetof(sa_message, code), 4u);
  EXPECT_EQ(offsetof(sa_message, length), 8u);
  EXPECT_EQ(offsetof(sa_message, text), 16u);
}

// A callback that closes another opener's share while events are delivered:
// delivery goes on over the list as it was when the event came.
struct Closer {
  EventLog log;
  sa_connection* victim = nullptr;
  EventLog* victim_log = nullptr;
};
// The user value is the Closer's address. The close sets victim to null, so a later event does not
// close it a second time.
int32_t CloseOther(intptr_t user, int32_t event, void*) {
  auto* closer = reinterpret_cast<Closer*>(user);
  closer->log.lines.push_back(std::to_string(event));
  if (closer->victim != nullptr) CloseIt(&closer->victim, closer->victim_log);
  return 0;
}

TEST(Connect, CallbackThatChangesTheListDuringDispatchIsSafe) {
  FakeClient fake;
  Closer closer;
  EventLog victim_log;
  sa_connection* a = nullptr;
  // The closer opens first and is therefore called first, while the victim's callback is still to
  // come.
  ASSERT_EQ(sa_connect(1, &a, "cn", "x", "k", reinterpret_cast<intptr_t>(&closer), CloseOther), 0);
  ASSERT_EQ(Open(&closer.victim, "cn", "k", &victim_log), 0);
  closer.victim_log = &victim_log;
  fake.Fire(&a->sqlca, SQLANY_EVENT_FINISH);
  EXPECT_EQ(closer.victim, nullptr);
  EXPECT_EQ(victim_log.lines, Lines{"2"});  // still on the copied list
  EXPECT_EQ(a->share_count, 1);
  // Closes with CloseOther and the closer's address, the pair given on open, because CloseIt would
  // pass LogEvent or null.
  sa_connect(0, &a, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(&closer), CloseOther);
}

// More sharers than the dispatch copies on the stack: every one still gets
// the event, the one closed by the first among them too.
TEST(Connect, ManySharersAllGetTheEventWhileOneOfThemIsClosed) {
  FakeClient fake;
  Closer closer;
  sa_connection* a = nullptr;
  ASSERT_EQ(sa_connect(1, &a, "cn", "x", "k", reinterpret_cast<intptr_t>(&closer), CloseOther), 0);
  // With the closer this makes 12 openers. The victim is the last of them, so its entry is gone
  // from the connection well before delivery reaches it.
  constexpr int kSharers = 11;
  EventLog logs[kSharers];
  sa_connection* sharers[kSharers] = {};
  for (int i = 0; i < kSharers; ++i) ASSERT_EQ(Open(&sharers[i], "cn", "k", &logs[i]), 0);
  closer.victim = sharers[kSharers - 1];
  closer.victim_log = &logs[kSharers - 1];
  fake.Fire(&a->sqlca, SQLANY_EVENT_FINISH);
  EXPECT_EQ(closer.log.lines, Lines{"2"});
  for (int i = 0; i < kSharers; ++i) EXPECT_EQ(logs[i].lines, Lines{"2"}) << i;
  // 12 openers less the closed victim leave 11, which happens to equal kSharers.
  EXPECT_EQ(a->share_count, kSharers);
  // Stops one short, because the last sharer was already closed during the event.
  for (int i = 0; i < kSharers - 1; ++i) CloseIt(&sharers[i], &logs[i]);
  sa_connect(0, &a, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(&closer), CloseOther);
}

TEST(Connect, CloseOfAnUnsharedRecordRemovesTheFirstCallbackWhateverIsPassed) {
  FakeClient fake;
  EventLog log;
  sa_connection* c = nullptr;
  ASSERT_EQ(Open(&c, "cn", nullptr, &log), 0);
  fake.Take();
  // Passes neither the log nor LogEvent, so nothing matches what the open registered, and yet the
  // stubs are removed. On a shared connection the pair decides whose callback goes.
  EXPECT_EQ(sa_connect(0, &c, nullptr, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(fake.Take(), Concat(kRemoveStubs, {"dbpp_disconnect cn", "db_fini"}));
}

TEST(Connect, CloseReportsSuccessEvenWhenTheDisconnectFails) {
  FakeClient fake;
  sa_connection* c = nullptr;
  ASSERT_EQ(Open(&c, "cn"), 0);
  // Set after the open, so that only the close meets the error. The handle is nulled regardless,
  // and the caller has nothing left to retry with.
  fake.Answer("dbpp_disconnect", -101);
  EXPECT_EQ(CloseIt(&c), 0);
  EXPECT_EQ(c, nullptr);
}

// No FakeClient is made here, so the bridge has no client library. Unlike a failed db_init, this
// gives -3 and stores no record, so there is nothing to close.
TEST(Connect, WithoutAClientLibraryOpensAreRefused) {
  sa_connection* c = nullptr;
  EXPECT_EQ(Open(&c, "cn"), SA_BAD_ARGUMENT);
  EXPECT_EQ(c, nullptr);
}

}  // namespace
}  // namespace sabridge_test
