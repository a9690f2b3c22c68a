// Nothing thrown inside the bridge leaves it: an export answers with a
// status, an event stub with 0.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "sabridge/tests/fake_fixture.h"

namespace sabridge_test {
namespace {

using ExportGuardTest = FakeConnectionTest;

// Neither callback touches the data; they only fill the callback arguments of sa_set and
// sa_getdata.
int32_t ReadPiece(intptr_t, int32_t, void*, int32_t, int32_t, intptr_t) { return 1; }
void TakePiece(void*, const void*, int32_t, int32_t, int32_t, intptr_t) {}

// Each export whose client call throws reports -2 on its connection, which
// then gives -300 with the exception's text; the connection stays usable.
TEST_F(ExportGuardTest, AThrowInsideAnExportBecomesADatabaseError) {
  int16_t number = 0;
  SQLDA* da = nullptr;
  char buffer[40];
  int destination = 0;
  // Each row pairs a client entry with an export that must reach it. If the export never got
  // there, nothing would throw and the status check would fail. For example, sa_transact with 2
  // has to arrive at dbpp_execute_into, with 1 at dbpp_commit.
  struct Case {
    const char* entry;
    std::function<int32_t()> call;
  } cases[] = {
      {"dbpp_setconnect", [&] { return sa_execimm(handle_, "select 1"); }},
      {"dbpp_prepare_describe", [&] { return sa_prepare(handle_, "select 1", &number); }},
      {"dbpp_execute_imm", [&] { return sa_execimm(handle_, "select 1"); }},
      {"dbpp_execute_into", [&] { return sa_exec(handle_, 1, nullptr, nullptr); }},
      {"dbpp_execute_into", [&] { return sa_transact(handle_, 2); }},
      {"dbpp_commit", [&] { return sa_transact(handle_, 1); }},
      {"dbpp_fetch", [&] { return sa_fetch(handle_, "c", nullptr, 0, 1); }},
      {"dbpp_describe", [&] { return sa_describe(handle_, 0, nullptr, 1, &da); }},
      {"dbpp_get_data", [&] { return sa_getdata(handle_, "c", 1, &destination, TakePiece, 0); }},
      {"dbpp_execute_imm", [&] { return sa_set(handle_, 0, "v", 0, 1, 1, ReadPiece, 0); }},
      {"dbpp_open", [&] { return sa_getidentity(handle_, buffer, sizeof buffer); }},
      {"dbpp_put_into", [&] { return sa_curschange(handle_, "c", 1, nullptr, nullptr); }},
  };
  for (const Case& c : cases) {
    // The fake clears this name just before it throws, so the sa_execimm at the end of the round
    // runs without a failure.
    fake_.throw_from = c.entry;
    EXPECT_EQ(c.call(), SA_DATABASE_ERROR) << c.entry;
    EXPECT_EQ(sa_getlasterror(handle_, nullptr, 0), -300) << c.entry;
    EXPECT_EQ(LastErrorText(), std::string("Run time SQL error -- fake failure in ") + c.entry);
    EXPECT_EQ(sa_execimm(handle_, "select 1"), SA_OK) << "usable after " << c.entry;
  }
  // Only the dbpp_describe row passes da, so a non-null value here could come from that failed
  // call alone.
  EXPECT_EQ(da, nullptr) << "a failed describe hands out no descriptor";
}

// A throw while opening leaves the record in the handle, to be closed like
// after any failed open.
TEST(ExportGuardOpenTest, AThrowWhileConnectingIsADatabaseErrorOfTheNewRecord) {
  FakeClient fake;
  // All three entries are reached while a connection opens, so the throw interrupts the opening at
  // different stages.
  for (const char* entry : {"db_init", "db_string_connect", "dbpp_select"}) {
    fake.throw_from = entry;
    sa_connection* handle = nullptr;
    EXPECT_EQ(sa_connect(1, &handle, "cn", "uid=u", nullptr, 0, nullptr), SA_DATABASE_ERROR)
        << entry;
    // Without a handle the error could not be read nor the record closed, hence the assertion
    // stops the test here.
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(sa_getlasterror(handle, nullptr, 0), -300);
    EXPECT_EQ(sa_connect(0, &handle, nullptr, nullptr, nullptr, 0, nullptr), SA_OK);
    EXPECT_EQ(handle, nullptr);
  }
}

int32_t Throwing(intptr_t, int32_t, void*) { throw std::runtime_error("callback failure"); }

TEST(ExportGuardEventTest, AThrowingCallbackIsNotThrownBackIntoTheClientLibrary) {
  FakeClient fake;
  sa_connection* handle = nullptr;
  ASSERT_EQ(sa_connect(1, &handle, "cn", "uid=u", nullptr, 0, Throwing), SA_OK);
  // Fire gives -999 for an event that has no stub, so 0 shows both that a stub is registered and
  // that the exception stopped inside it.
  for (int event : {0, 1, 2, 7, 8, 9}) EXPECT_EQ(fake.Fire(&handle->sqlca, event), 0) << event;
  sa_connect(0, &handle, nullptr, nullptr, nullptr, 0, Throwing);
}

}  // namespace
}  // namespace sabridge_test
