// Field values between row cells and the form the dataset machinery
// passes them in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sadata/SaException.h"
#include "sadata/SaFieldData.h"
#include "sadata/SaRow.h"
#include "vcl/Bcd.h"
#include "vcl/DateTime.h"

namespace {

// A cell of `type` holding null.
std::vector<uint8_t> NullCell() {
  std::vector<uint8_t> cell(64, 0);
  cell[0] = kSaCellNull;
  return cell;
}

TEST(SaFieldData, TextsAndBytesAreCutAndCompared) {
  std::vector<uint8_t> cell = NullCell();
  EXPECT_FALSE(SaCellToNative(vcl::ftString, cell.data(), nullptr));
  EXPECT_TRUE(SaNativeToCell(vcl::ftString, 5, cell.data(), "abcdefgh"));
  char text[8] = {};
  ASSERT_TRUE(SaCellToNative(vcl::ftString, cell.data(), text));
  EXPECT_STREQ(text, "abcde");  // cut to the field's size
  EXPECT_FALSE(SaNativeToCell(vcl::ftString, 5, cell.data(), "abcde"));
  EXPECT_TRUE(SaNativeToCell(vcl::ftString, 5, cell.data(), "abcd"));
  EXPECT_TRUE(SaNativeToCell(vcl::ftString, 5, cell.data(), nullptr));
  EXPECT_FALSE(SaNativeToCell(vcl::ftString, 5, cell.data(), nullptr));

  std::vector<uint8_t> big(300, 0);
  std::string long_text(400, 'x');
  SaNativeToCell(vcl::ftString, 1000, big.data(), long_text.c_str());
  EXPECT_EQ(big[1], 255);  // never more than a short cell holds

  const uint8_t bytes[] = {3, 0, 'a', 0, 'b'};
  EXPECT_TRUE(SaNativeToCell(vcl::ftVarBytes, 10, cell.data(), bytes));
  uint8_t out[8] = {};
  ASSERT_TRUE(SaCellToNative(vcl::ftVarBytes, cell.data(), out));
  EXPECT_EQ(0, std::memcmp(out, bytes, 5));
}

TEST(SaFieldData, DatesAndTimesUseTimeStamps) {
  std::vector<uint8_t> cell = NullCell();
  const double before_1899 = -1.25;  // 1899-12-29 06:00
  cell[0] = 0;
  std::memcpy(cell.data() + 1, &before_1899, 8);
  int32_t day = 0;
  ASSERT_TRUE(SaCellToNative(vcl::ftDate, cell.data(), &day));
  EXPECT_EQ(day, 693593);
  int32_t ms = 0;
  ASSERT_TRUE(SaCellToNative(vcl::ftTime, cell.data(), &ms));
  EXPECT_EQ(ms, 6 * 3600 * 1000);
  double stamp = 0;
  ASSERT_TRUE(SaCellToNative(vcl::ftDateTime, cell.data(), &stamp));
  EXPECT_EQ(SaMSecsToDateTime(stamp), before_1899);
  EXPECT_FALSE(SaNativeToCell(vcl::ftDateTime, 0, cell.data(), &stamp));
  stamp += 1;  // one millisecond later
  EXPECT_TRUE(SaNativeToCell(vcl::ftDateTime, 0, cell.data(), &stamp));

  // A date compares by day: the same day is no change, though the day
  // without its time is stored.
  EXPECT_FALSE(SaNativeToCell(vcl::ftDate, 0, cell.data(), &day));
  double stored = 0;
  std::memcpy(&stored, cell.data() + 1, 8);
  EXPECT_EQ(stored, -1.0);
  day += 1;
  EXPECT_TRUE(SaNativeToCell(vcl::ftDate, 0, cell.data(), &day));
  std::memcpy(&stored, cell.data() + 1, 8);
  EXPECT_EQ(stored, 0.0);
}

// The date-time read straight from a cell is the one its passed form gives
// back, and the values that form refuses are left to it.
TEST(SaFieldData, CellDateTimeMatchesThePassedForm) {
  struct Case {
    const char* name;
    double held;
  };
  const Case kCases[] = {
      {"zero date", 0.0},
      {"a plain stamp", 45000.5},
      {"seconds", 45000.0 + (13 * 3600 + 14 * 60 + 15) / 86400.0},
      {"milliseconds", 45000.0 + 0.123456789},
      {"half a millisecond before midnight", 45000.0 + (86400000.0 - 0.4) / 86400000.0},
      {"before 1899-12-30", -1.25},
      {"long before, with a time", -600000.3},
      {"first day", -693593.0},
      {"last day, last millisecond", 2958465.0 + 86399999.0 / 86400000.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cell = NullCell();
    cell[0] = 0;
    std::memcpy(cell.data() + 1, &c.held, 8);
    double msecs = 0;
    ASSERT_TRUE(SaCellToNative(vcl::ftDateTime, cell.data(), &msecs));
    const vcl::TDateTime through_msecs = vcl::TimeStampToDateTime(vcl::MSecsToTimeStamp(msecs));
    vcl::TDateTime direct = -1;
    ASSERT_TRUE(SaCellToDateTime(cell.data(), direct));
    EXPECT_EQ(direct, through_msecs);
  }
  const double kRefused[] = {-693594.0, 2958466.0, 1e300, std::nan("")};
  for (double held : kRefused) {
    SCOPED_TRACE(held);
    std::vector<uint8_t> cell = NullCell();
    cell[0] = 0;
    std::memcpy(cell.data() + 1, &held, 8);
    vcl::TDateTime direct = 0;
    EXPECT_FALSE(SaCellToDateTime(cell.data(), direct));
  }
}

// A fetched date-time is read back as it stands (the cell is marked); the
// value must be what the way through the time stamp gives, on every day
// from the first to the last, before and after 1899-12-30, at any second.
TEST(SaFieldData, FetchedDateTimeReadsAsThroughTheTimeStamp) {
  constexpr int kFirstDay = -693593;  // 0001-01-01
  constexpr int kLastDay = 2958465;   // 9999-12-31
  std::vector<int> days = {kFirstDay, kFirstDay + 1, -2, -1, 0, 1, 2, kLastDay - 1, kLastDay};
  for (int day = kFirstDay; day <= kLastDay; day += 97) days.push_back(day);
  struct Time {
    int hour, minute, second;
  };
  const Time kTimes[] = {{0, 0, 0}, {0, 0, 1}, {11, 59, 59}, {12, 0, 0}, {23, 59, 59}};
  int i = 0;
  for (int day : days) {
    int year = 0, month = 0, mday = 0;
    vcl::DecodeDate(day, year, month, mday);
    std::vector<Time> times(std::begin(kTimes), std::end(kTimes));
    times.push_back({i % 24, (i * 7) % 60, (i * 13) % 60});
    ++i;
    for (const Time& t : times) {
      const vcl::TDateTime fetched = SaFetchedDateTime(year, month, mday, t.hour, t.minute, t.second);
      std::vector<uint8_t> cell(9, 0);
      std::memcpy(cell.data() + 1, &fetched, 8);
      vcl::TDateTime through_stamp = -1;
      ASSERT_TRUE(SaCellToDateTime(cell.data(), through_stamp));
      cell[0] = kSaCellExactStamp;
      vcl::TDateTime direct = -1;
      ASSERT_TRUE(SaCellToDateTime(cell.data(), direct));
      ASSERT_EQ(std::memcmp(&direct, &through_stamp, 8), 0)
          << year << "-" << month << "-" << mday << " " << t.hour << ":" << t.minute << ":" << t.second;
    }
  }
  // A written value is no longer as fetched: the mark goes, null or not.
  for (const bool null : {false, true}) {
    std::vector<uint8_t> cell(9, 0);
    cell[0] = kSaCellExactStamp;
    const double msecs = 63000000000000.4;
    ASSERT_TRUE(SaNativeToCell(vcl::ftDateTime, 0, cell.data(), null ? nullptr : &msecs));
    EXPECT_EQ(cell[0] & kSaCellExactStamp, 0);
  }
}

TEST(SaFieldData, NumbersBooleansAndDecimals) {
  std::vector<uint8_t> cell = NullCell();
  int16_t flag = -1;
  EXPECT_TRUE(SaNativeToCell(vcl::ftBoolean, 0, cell.data(), &flag));
  EXPECT_EQ(cell[1], 1);
  int16_t read = 0;
  ASSERT_TRUE(SaCellToNative(vcl::ftBoolean, cell.data(), &read));
  EXPECT_EQ(read, -1);

  vcl::TBcd a = vcl::StrToBcd("1.50");
  vcl::TBcd b = vcl::StrToBcd("1.5");
  EXPECT_TRUE(SaNativeToCell(vcl::ftBCD, 0, cell.data(), &a));
  EXPECT_FALSE(SaNativeToCell(vcl::ftBCD, 0, cell.data(), &b));  // the same value

  int64_t big = 1234567890123LL;
  EXPECT_TRUE(SaNativeToCell(vcl::ftLargeint, 0, cell.data(), &big));
  int64_t back = 0;
  ASSERT_TRUE(SaCellToNative(vcl::ftLargeint, cell.data(), &back));
  EXPECT_EQ(back, big);

  try {
    SaCellToNative(vcl::ftMemo, cell.data(), nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const SaException& e) {
    EXPECT_STREQ(e.what(), "Unsupported field type: Memo");
    EXPECT_EQ(e.ErrorKind(), kSaValueError);
  }
}

}  // namespace
