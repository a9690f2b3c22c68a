/*
 * Checks conversion between calendar parts, text, time stamps and TDateTime, a double whose whole
 * part counts days from 1899-12-30 and whose fraction is the time of day. Values are mostly
 * encoded from parts, passed through one function and compared with a known result or turned back.
 * Two pieces of state are shared by the whole process: the source behind Now and the
 * FormatSettings that formatting and parsing read. Tests that replace the source put it back with
 * an empty function, and those that rely on the settings hold a SettingsGuard.
 */
#include "vcl/DateTime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <thread>

#include "vcl/Exception.h"
#include "vcl/tests/SettingsGuard.h"

namespace vcl {
namespace {

struct DateCase {
  int year, month, day;
  double serial;
};

// Day 0 is 1899-12-30, so 1900-01-01 is 2 and the day before day 0 is -1. The table also holds
// both ends of the calendar, a leap day, and a date after February 2100, which has no 29th.
TEST(DateTimeTest, EncodeDateKnownDays) {
  const DateCase cases[] = {
      {1899, 12, 30, 0},    {1900, 1, 1, 2},       {2000, 1, 1, 36526},
      {2024, 2, 29, 45351}, {1, 1, 1, -693593},    {9999, 12, 31, 2958465},
      {1899, 12, 29, -1},   {2100, 3, 1, 73110},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(DateTimeTest, DecodeDateRoundTripsOverTheWholeRange) {
  // Steps of 97 days keep the loop to about 37,650 dates while landing on varying days and months.
  // The last step falls short of the upper end, which the table of known days covers.
  for (int serial = -693593; serial <= 2958465; serial += 97) {
    int y, m, d;
    // The time of a day before 1899-12-30 is counted away from zero.
    DecodeDate(serial + (serial >= 0 ? 0.75 : -0.75), y, m, d);
    ASSERT_EQ(EncodeDate(y, m, d), serial) << y << "-" << m << "-" << d;
  }
}

TEST(DateTimeTest, InvalidPartsRaise) {
  // 2023 is not a leap year, and neither is 1900, since a century year needs to be divisible by
  // 400. Years run from 1 to 9999.
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 4, 31), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 1, 0), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
  // Each part is checked against its own limit and does not carry: 60 minutes is an error, not one
  // hour.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_THROW(EncodeTime(-1, 0, 0, 0), EConvertError);
}

// Outside 0001-01-01 .. 9999-12-31, and for NaN or infinity, there is no
// calendar date: decoding and formatting refuse the value.
TEST(DateTimeTest, ValuesOutsideTheCalendarRaise) {
  // The finite values near the limits are one day past the last date and one day before the first.
  // 9.3e18 lies just above the largest 64-bit integer, so the range has to be checked before
  // converting to an integer, which would be undefined for such a double.
  const double cases[] = {NAN,     INFINITY, -INFINITY, 3.5e30,    -3.5e30,
                          DBL_MAX, 9.3e18,   2958466.0, -693594.0, -693594.5};
  for (double v : cases) {
    SCOPED_TRACE(testing::Message() << "value " << v);
    int a, b, c, d;
    EXPECT_THROW(DecodeDate(v, a, b, c), EConvertError);
    EXPECT_THROW(DecodeTime(v, a, b, c, d), EConvertError);
    EXPECT_THROW(FormatDateTime("yyyy-mm-dd dddd", v), EConvertError);
    EXPECT_THROW(FormatDateTime("hh:nn", v), EConvertError);
  }
  try {
    FormatDateTime("c", 3.5e30);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'3.5E30' is not a valid date and time");
  }
}

TEST(DateTimeTest, FirstAndLastCalendarDaysFormat) {
  SettingsGuard guard;
  const char* const format = "yyyy-mm-dd dddd hh:nn:ss.zzz";
  // The whole part, -693593, is the first day, and the fraction .5 counts forward from its
  // midnight, giving noon rather than a moment on the day before.
  EXPECT_EQ(FormatDateTime(format, -693593.5), "0001-01-01 Monday 12:00:00.000");
  EXPECT_EQ(FormatDateTime(format, -693593.99999999), "0001-01-01 Monday 23:59:59.999");
  EXPECT_EQ(FormatDateTime(format, 2958465 + EncodeTime(23, 59, 59, 999)),
            "9999-12-31 Friday 23:59:59.999");
  // The largest double below 2958466 is about 0.04 ms before midnight. Rounding it up would give a
  // date in the year 10000, so the time is held at the last millisecond of the day.
  EXPECT_EQ(FormatDateTime(format, std::nextafter(2958466.0, 0.0)),
            "9999-12-31 Friday 23:59:59.999");
}

struct TimeCase {
  double value;
  int hour, min, sec, msec;
};

TEST(DateTimeTest, DecodeTimeRoundsToWholeMilliseconds) {
  // One millisecond as a fraction of a day. Adding 0.6 of it to 10:00:59.999 rounds up and carries
  // through the seconds to 10:01:00.000; adding 0.4 rounds back down.
  const double ms = 1.0 / 86400000;
  const TimeCase cases[] = {
      {EncodeTime(12, 34, 56, 789), 12, 34, 56, 789},
      {45351 + EncodeTime(23, 59, 59, 999), 23, 59, 59, 999},
      {EncodeTime(10, 0, 59, 999) + 0.6 * ms, 10, 1, 0, 0},  // carries, no 1000 ms
      {EncodeTime(10, 0, 59, 999) + 0.4 * ms, 10, 0, 59, 999},
      {45351.99999999999, 23, 59, 59, 999},  // never the next midnight
      {-1.25, 6, 0, 0, 0},                   // before 1899-12-30 the fraction counts forward
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    int h, m, s, z;
    DecodeTime(c.value, h, m, s, z);
    EXPECT_EQ(h, c.hour);
    EXPECT_EQ(m, c.min);
    EXPECT_EQ(s, c.sec);
    EXPECT_EQ(z, c.msec);
  }
}

TEST(DateTimeTest, NowUsesTheReplacedSourceUntilRestored) {
  const TDateTime fixed = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  SetNowSource([fixed] { return fixed; });
  EXPECT_EQ(Now(), fixed);
  // Date takes its day from the same source as Now, with the time dropped.
  EXPECT_EQ(Date(), EncodeDate(2024, 3, 5));
  // An empty function brings back the system clock. Left out, later tests would still see the
  // fixed time.
  SetNowSource({});

  // Gives local time cut to whole seconds. The tm structure counts years from 1900 and months from
  // 0, hence the two additions.
  auto local = [](time_t t) {
    tm parts{};
    localtime_r(&t, &parts);
    return EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) +
           EncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec, 0);
  };
  // Only the clock's reading is compared; nothing waits on it.
  TDateTime before = local(time(nullptr));
  TDateTime now = Now();
  // The helper drops the fraction of the second, so the upper bound gets one second more;
  // otherwise Now could lie above it within the same second.
  TDateTime after = local(time(nullptr)) + EncodeTime(0, 0, 1, 0);
  EXPECT_GE(now, before);
  EXPECT_LT(now, after);
}

// One thread reads Now while another replaces the source 2000 times. The installed sources return
// 40000 or more, and the system clock read before the first swap lies above that too (40000 is in
// July 2009), so a smaller value would mean a half-replaced source.
TEST(DateTimeTest, NowSourceCanBeSwappedWhileRead) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop)
      if (Now() < 40000.0) ++bad;
  });
  for (int i = 0; i < 2000; ++i) SetNowSource([i] { return 40000.0 + i; });
  // The reader loops until this is set, so it must come before the join. The default source is
  // restored only once the reader has ended.
  stop = true;
  reader.join();
  SetNowSource({});
  EXPECT_EQ(bad, 0);
}

// Month, day, minute and second of the sample have one digit, so padded and unpadded specifiers
// give different text, and the hour is past noon so that 12 and 24 hours differ.
class FormatDateTimeTest : public ::testing::Test {
 protected:
  SettingsGuard guard_;
  // Tuesday 2024-03-05 14:07:09.045
  const TDateTime afternoon_ = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
};

struct FormatCase {
  const char* format;
  const char* expected;
};

TEST_F(FormatDateTimeTest, Specifiers) {
  // A slash stands for the date separator of the settings, so "mm/dd/yy" gives dashes here. An
  // empty format acts like "c", letter case does not matter for these specifiers, and characters
  // without a meaning are copied.
  const FormatCase cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
      {"yyyy_mm_dd", "2024_03_05"},
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
      {"YYYY MM DD hh nn ss", "2024 03 05 14 07 09"},
      {"yyyymmdd_hhnnss", "20240305_140709"},
      {"HH:NN:SS", "14:07:09"},
      {"yy y d m", "24 24 5 3"},
      {"h:n:s z", "14:7:9 45"},
      {"mmm mmmm ddd dddd", "Mar March Tue Tuesday"},
      {"mm/dd/yy", "03-05-24"},
      {"c", "2024-03-05 14:07:09"},
      {"", "2024-03-05 14:07:09"},
      {"ddddd t", "2024-03-05 14:07"},
      {"x#! ,", "x#! ,"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, afternoon_), c.expected) << "format \"" << c.format << "\"";
}

TEST_F(FormatDateTimeTest, MonthAfterAnHourMeansMinutes) {
  // An m is read as minutes when the last specifier before it was an hour, and as the month
  // otherwise. In "mm-dd hh:mm" the first is therefore the month 03 and the second the minutes 07.
  const FormatCase cases[] = {
      {"hh:mm", "14:07"},
      {"h:m", "14:7"},
      {"hh:mm:ss", "14:07:09"},
      {"hh 'h' mm", "14 h 07"},      // quoted text does not end the hour
      {"hh\"x\"mm", "14x07"},
      {"hh d mm", "14 5 03"},        // another letter does
      {"mm-dd hh:mm", "03-05 14:07"},
      {"HH:MM", "14:07"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, afternoon_), c.expected) << "format \"" << c.format << "\"";
}

TEST_F(FormatDateTimeTest, QuotedTextIsCopied) {
  // A doubled quote is not an escape: in 'it''s' the second quote ends one text and the third
  // starts another, so no quote is printed. Either kind of quote may hold the other, and a text
  // left open runs to the end.
  const FormatCase cases[] = {
      {"'yyyy' yyyy", "yyyy 2024"},
      {"\"mm\"mm", "mm03"},
      {"'it''s'", "its"},
      {"'unterminated yyyy", "unterminated yyyy"},
      {"\"a'b\"", "a'b"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, afternoon_), c.expected) << "format \"" << c.format << "\"";
}

// The marker comes after the hour, so the formatter has to look ahead before writing it. Hour 14
// becomes 2, while 0 and 12 both become 12, as am and pm.
TEST_F(FormatDateTimeTest, AmPmSwitchesToTwelveHours) {
  const TDateTime night = EncodeDate(2024, 3, 5) + EncodeTime(0, 30, 0, 0);
  const TDateTime noon = EncodeDate(2024, 3, 5) + EncodeTime(12, 5, 0, 0);
  EXPECT_EQ(FormatDateTime("h:nn am/pm", afternoon_), "2:07 pm");
  EXPECT_EQ(FormatDateTime("hh:nn AM/PM", afternoon_), "02:07 PM");
  EXPECT_EQ(FormatDateTime("h a/p", afternoon_), "2 p");
  EXPECT_EQ(FormatDateTime("hh ampm", afternoon_), "02 PM");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", night), "12:30 am");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", noon), "12:05 pm");
  // Another hour before the am/pm keeps the first on 24 hours.
  EXPECT_EQ(FormatDateTime("hh hh am/pm", afternoon_), "14 02 pm");
  EXPECT_EQ(FormatDateTime("hh 'am/pm'", afternoon_), "14 am/pm");
}

// The settings changed here are not set back by the test, which leaves that to the fixture's
// guard. With them "c" is the short date followed by the long time, and "ampm" takes its text from
// TimePMString, unlike a literal "am/pm".
TEST_F(FormatDateTimeTest, SeparatorsAndFormatsComeFromTheSettings) {
  FormatSettings().DateSeparator = '/';
  FormatSettings().TimeSeparator = '.';
  FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  FormatSettings().LongTimeFormat = "hh:nn";
  FormatSettings().TimePMString = "nachm.";
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", afternoon_), "2024/03/05 14.07");
  EXPECT_EQ(FormatDateTime("c", afternoon_), "05/03/2024 14.07");
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5)), "05/03/2024");  // midnight: no time
  EXPECT_EQ(FormatDateTime("h ampm", afternoon_), "2 nachm.");
}

// "c" expands to the short date format, which is "c" again, and the long time format likewise
// names itself. Expansion has to be cut off, or the recursion would exhaust the stack.
TEST_F(FormatDateTimeTest, SelfReferringSettingsStop) {
  FormatSettings().ShortDateFormat = "c";
  FormatSettings().LongTimeFormat = "tt";
  EXPECT_NO_THROW(FormatDateTime("c", afternoon_));
}

TEST(StrToDateTimeTest, ReadsWhatTheSettingsWrite) {
  SettingsGuard guard;
  // The year 24 is read as 2024, a time alone falls on day 0, and 12:15 am is hour 0. For -1.25
  // the quarter day is taken away from -1, because times before day 0 count away from zero.
  struct Case {
    const char* text;
    TDateTime value;
  } cases[] = {
      {"2024-02-29", EncodeDate(2024, 2, 29)},
      {" 2024-2-9 ", EncodeDate(2024, 2, 9)},
      {"24-01-02", EncodeDate(2024, 1, 2)},
      {"2024-01-02 03:04:05.678", EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 678)},
      {"1899-12-29 06:00", -1.25},
      {"10:30", EncodeTime(10, 30, 0, 0)},
      {"12:15 am", EncodeTime(0, 15, 0, 0)},
      {"2024-01-02 1:05:00 PM", EncodeDate(2024, 1, 2) + EncodeTime(13, 5, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(StrToDateTime(c.text), c.value);
  }
  for (const char* text : {"", "2024-02-30", "2024-01", "2024/01/02", "25:00", "10:30 XM",
                           "13:00 PM", "2024-01-02 10", "2024-01-02x"}) {
    SCOPED_TRACE(text);
    // 7 is a marker: a failed parse must leave the caller's variable untouched.
    TDateTime out = 7;
    EXPECT_FALSE(TryStrToDateTime(text, out));
    EXPECT_EQ(out, 7);
  }
  try {
    StrToDateTime("soon");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'soon' is not a valid date and time");
  }
  // The order of the parts follows ShortDateFormat, so 02/01/2024 is now 2 January and not 1
  // February.
  FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  FormatSettings().DateSeparator = '/';
  EXPECT_EQ(StrToDateTime("02/01/2024"), EncodeDate(2024, 1, 2));
}

// A time stamp keeps whole days, with 0001-01-01 as day 1, apart from milliseconds since midnight.
// DateDelta is the day number of 1899-12-30, so -1.25 becomes DateDelta - 1 and 21,600,000 ms.
TEST(TimeStampTest, DaysAndMillisecondsBothWays) {
  struct Case {
    TDateTime dt;
    int32_t date;
    int32_t time;
  } cases[] = {
      {0.0, DateDelta, 0},
      {-1.25, DateDelta - 1, 6 * 3600 * 1000},  // the time counts forward from midnight
      {EncodeDate(2024, 2, 29) + 0.5, DateDelta + 45351, 12 * 3600 * 1000},
      {EncodeDate(1, 1, 1), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    TTimeStamp ts = DateTimeToTimeStamp(c.dt);
    EXPECT_EQ(ts.Date, c.date);
    EXPECT_EQ(ts.Time, c.time);
    EXPECT_EQ(TimeStampToDateTime(ts), c.dt);
    TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs(ts));
    EXPECT_EQ(back.Date, ts.Date);
    EXPECT_EQ(back.Time, ts.Time);
  }
  // The last half millisecond of a day rounds into the next.
  TTimeStamp carried = DateTimeToTimeStamp(1.0 - 0.4 / MSecsPerDay);
  EXPECT_EQ(carried.Date, DateDelta + 1);
  EXPECT_EQ(carried.Time, 0);
  EXPECT_THROW(DateTimeToTimeStamp(1e10), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(0.0), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(std::nan("")), EConvertError);
}

}  // namespace
}  // namespace vcl
