// Describing into bridge-allocated descriptors, and the type fix-up.
#include "sabridge/describe.h"

#include <gtest/gtest.h>

#include "sabridge/tests/fake_fixture.h"

namespace sabridge_test {
namespace {

using DescribeTest = FakeConnectionTest;

// Column i is a four-byte integer named "c" plus i, so n = 12 gives c0 to c11.
std::vector<FakeColumn> IntColumns(int n) {
  std::vector<FakeColumn> columns;
  for (int i = 0; i < n; ++i) columns.push_back({SQLTYPE_INT, 4, "c" + std::to_string(i)});
  return columns;
}

TEST_F(DescribeTest, WideStatementIsDescribedAgainIntoAFittingDescriptor) {
  fake_.columns = IntColumns(12);
  SQLDA* da = nullptr;
  ASSERT_EQ(sa_describe(handle_, 0, nullptr, 4, &da), 0);
  // The first describe offers room for 10 columns, but the fake still reports 12 in sqld, so the
  // bridge must free that descriptor and ask again with exactly 12.
  EXPECT_EQ(fake_.Take(),
            (Lines{"alloc_sqlda 10", "dbpp_describe sabridge stat=4 sqln=10 kind=1", "free_sqlda",
                   "alloc_sqlda 12", "dbpp_describe sabridge stat=4 sqln=12 kind=1"}));
  ASSERT_NE(da, nullptr);
  EXPECT_EQ(da->sqln, 12);
  EXPECT_EQ(da->sqld, 12);
  // Index 11 lies beyond the first descriptor's 10 entries, so only the second describe can have
  // filled it.
  EXPECT_EQ(da->sqlvar[11].sqltype, SQLTYPE_INT);
  EXPECT_EQ(fake_.live_descriptors(), 1);
  EXPECT_EQ(sa_fillda(handle_, da), 0);
  EXPECT_EQ(sa_freefilledda(da), 0);
  EXPECT_EQ(fake_.Take(), (Lines{"fill_sqlda", "free_filled_sqlda"}));
}

TEST_F(DescribeTest, CursorAndInputKinds) {
  fake_.columns = IntColumns(2);
  SQLDA* da = nullptr;
  ASSERT_EQ(sa_describe(handle_, -1, "c1", 4, &da), 0);
  EXPECT_EQ(fake_.Take(), (Lines{"alloc_sqlda 10", "dbpp_describe_cursor c1 sqln=10 kind=2"}));
  // Freeing here matters because the next describe overwrites da, and the fixture's TearDown
  // counts any descriptor still alive.
  sa_freefilledda(da);
  ASSERT_EQ(sa_describe(handle_, 0, "c1", 4, &da), 0);
  EXPECT_EQ(fake_.Matching("dbpp_describe_cursor"),
            Lines{"dbpp_describe_cursor c1 sqln=10 kind=1"});
  sa_freefilledda(da);
}

TEST_F(DescribeTest, FailuresHandOutNoDescriptorAndLeakNone) {
  SQLDA* da = nullptr;
  // Scripted codes are used up one per call, so -130 hits only the first describe.
  fake_.Answer("dbpp_describe", -130);
  EXPECT_EQ(sa_describe(handle_, 0, nullptr, 99, &da), SA_DATABASE_ERROR);
  EXPECT_EQ(da, nullptr);
  EXPECT_EQ(fake_.live_descriptors(), 0);

  fake_.columns = IntColumns(12);
  // The queued 0 lets the first describe succeed and reveal 12 columns; -299 then fails the
  // repeat, when a second descriptor is already allocated.
  fake_.Answer("dbpp_describe", 0);
  fake_.Answer("dbpp_describe", -299);
  EXPECT_EQ(sa_describe(handle_, 0, nullptr, 4, &da), SA_DATABASE_ERROR);
  EXPECT_EQ(da, nullptr);
  EXPECT_EQ(fake_.live_descriptors(), 0);

  fake_.alloc_returns_null = true;
  EXPECT_EQ(sa_describe(handle_, 0, nullptr, 4, &da), SA_BAD_ARGUMENT);
  EXPECT_EQ(da, nullptr);
}

TEST_F(DescribeTest, FillThatGivesNothingIsAnError) {
  fake_.columns = IntColumns(1);
  SQLDA* da = nullptr;
  ASSERT_EQ(sa_describe(handle_, 0, nullptr, 4, &da), 0);
  // Set only after the describe, so da is a valid descriptor. The failed fill does not release it,
  // which leaves the test to free it.
  fake_.fill_returns_null = true;
  EXPECT_EQ(sa_fillda(handle_, da), SA_BAD_ARGUMENT);
  sa_freefilledda(da);
}

// In each row an even type stays even and an odd one odd: 384 becomes 390, 389 becomes 391. The
// flag matters only for 452 and 453, which turn into 460 and 461 when it is true.
TEST(FixDescribedTypesTest, TypesBecomeWhatIsFetched) {
  struct Case {
    int16_t type, length;
    bool no_padding;
    int16_t new_type, new_length;
  } cases[] = {
      {384, 11, false, 390, 14},       {389, 9, false, 391, 14},
      {393, 26, false, 391, 14},       {452, 11, false, 452, 11},
      {453, 11, true, 461, 11},        {452, 11, true, 460, 11},
      {456, 32767, false, 448, 32764}, {457, 32767, true, 449, 32764},
      {528, 32767, false, 524, 32764}, {529, 32767, false, 525, 32764},
      {448, 13, true, 448, 13},        {496, 4, false, 496, 4},
      {485, 0x20a, false, 485, 0x20a},
  };
  for (const Case& tc : cases) {
    SQLDA da{};
    da.sqln = 1;
    da.sqld = 1;
    da.sqlvar[0].sqltype = tc.type;
    da.sqlvar[0].sqllen = tc.length;
    da.sqlvar[0].sqlname.length = 4;
    std::memcpy(da.sqlvar[0].sqlname.data, "when", 4);
    sabridge::fix_described_types(&da, tc.no_padding);
    EXPECT_EQ(da.sqlvar[0].sqltype, tc.new_type) << tc.type;
    EXPECT_EQ(da.sqlvar[0].sqllen, tc.new_length) << tc.type;
    // The described type replaces the name's length, so the check below has to pass 4 itself to
    // read the name.
    EXPECT_EQ(da.sqlvar[0].sqlname.length, tc.type) << "keeps the described type";
    EXPECT_EQ(std::string(da.sqlvar[0].sqlname.data, 4), "when");
  }
}

// The shared fixture connects before a test body runs, too late to script the padding answer, so
// each round builds its own fake and connection.
TEST(DescribePadding, FixedCharacterBecomesAStringOnlyWithoutBlankPadding) {
  for (const char* padding : {"Y", "N"}) {
    FakeClient fake;
    fake.blank_padding = padding;
    fake.columns = {{SQLTYPE_FIXCHAR, 11, "code"}};
    sa_connection* c = nullptr;
    ASSERT_EQ(sa_connect(1, &c, "cn", "x", nullptr, 0, nullptr), 0);
    SQLDA* da = nullptr;
    ASSERT_EQ(sa_describe(c, 0, nullptr, 3, &da), 0);
    EXPECT_EQ(da->sqlvar[0].sqltype, padding[0] == 'N' ? SQLTYPE_STRING : SQLTYPE_FIXCHAR);
    sa_freefilledda(da);
    sa_connect(0, &c, nullptr, nullptr, nullptr, 0, nullptr);
  }
}

}  // namespace
}  // namespace sabridge_test
