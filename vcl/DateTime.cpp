#include "vcl/DateTime.h"

#include <time.h>

#include <cmath>

#include "vcl/Exception.h"
#include "vcl/Mutex.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

constexpr int kDaysTo18991230 = DateDelta;  // 1899-12-30 counting 0001-01-01 as day 1
constexpr int64_t kMSecsPerDay = 86400000;
// 0001-01-01 and 9999-12-31, the first and last days of the calendar.
constexpr double kFirstDay = 1 - kDaysTo18991230;
constexpr double kLastDay = 2958465;

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

Mutex& NowSourceMutex() {
  static Mutex mutex;
  return mutex;
}

std::function<TDateTime()>& NowSource() REQUIRES(NowSourceMutex()) {
  static std::function<TDateTime()> source;
  return source;
}

TDateTime SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                    static_cast<int>(ts.tv_nsec / 1000000));
}

}  // namespace

TDateTime EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    throw EConvertError("Invalid argument to date encode");
  // Days of the year before the first of each month, in a common year.
  static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int day_of_year = kDaysBefore[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0) + day;
  int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + day_of_year - kDaysTo18991230;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
      msec > 999)
    throw EConvertError("Invalid argument to time encode");
  int64_t ms = ((hour * 60 + min) * 60 + sec) * 1000 + msec;
  return static_cast<double>(ms) / kMSecsPerDay;
}

void CheckDateTime(TDateTime dt) {
  // Days before 1899-12-30 count their time away from zero, so the first
  // day reaches down to kFirstDay - 1 (excluded). NaN fails both tests.
  if (dt > kFirstDay - 1 && dt < kLastDay + 1) return;
  throw EConvertError("'" + FloatToStr(dt) + "' is not a valid date and time");
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  CheckDateTime(dt);
  // Days since 0001-01-01 split into 400-, 100-, 4- and 1-year periods.
  int days = static_cast<int>(std::trunc(dt) - kFirstDay);
  int y400 = days / 146097;
  days %= 146097;
  int y100 = days / 36524;
  if (y100 == 4) y100 = 3;  // the last day of a 400-year period
  days -= y100 * 36524;
  int y4 = days / 1461;
  days %= 1461;
  int y1 = days / 365;
  if (y1 == 4) y1 = 3;  // the last day of a leap year
  days -= y1 * 365;
  year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
  month = 1;
  while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  day = days + 1;
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  CheckDateTime(dt);
  // Rounding may reach the next midnight; the time stays on its own day.
  int64_t ms = std::llround(std::fabs(dt - std::trunc(dt)) * kMSecsPerDay);
  if (ms >= kMSecsPerDay) ms = kMSecsPerDay - 1;
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
  CheckDateTime(dt);
  // Rounding the whole value first carries 23:59:59.9996 into the next day.
  int64_t ms = std::llround(dt * MSecsPerDay);
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(DateDelta + ms / kMSecsPerDay);
  ts.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % kMSecsPerDay);
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  double days = static_cast<double>(ts.Date) - DateDelta;
  double time = ts.Time / MSecsPerDay;
  return days < 0 ? days - time : days + time;
}

double TimeStampToMSecs(const TTimeStamp& ts) {
  return static_cast<double>(ts.Date) * MSecsPerDay + ts.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  double days = std::trunc(msecs / MSecsPerDay);
  // Day 1 is 0001-01-01; the last day is 9999-12-31.
  if (!std::isfinite(msecs) || days < 1 || days > kLastDay + DateDelta)
    throw EConvertError("Invalid argument to time stamp");
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(days);
  ts.Time = static_cast<int32_t>(std::trunc(msecs - days * MSecsPerDay));
  return ts;
}

TDateTime Now() {
  std::function<TDateTime()> source;
  {
    MutexLock lock(NowSourceMutex());
    source = NowSource();
  }
  return source ? source() : SystemNow();
}

TDateTime Date() { return std::floor(Now()); }

void SetNowSource(std::function<TDateTime()> source) {
  MutexLock lock(NowSourceMutex());
  NowSource() = std::move(source);
}

}  // namespace vcl
