#include "sqlany/datetime_text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace sqlany::client {
namespace {

struct Parts {
  int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  uint32_t micros = 0;
};

// Days from 1 March to the first of each month (January and February
// close the year that began the March before); January first.
constexpr uint32_t kDaysFromMarch[12] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};

// The day's number counted from a fixed day long before year 0; a day past
// the month's end counts on into the next month. Every fetched time stamp
// takes its day of the week from it: unsigned and in 32 bits, its
// divisions by constants are short multiplications that do not wait on
// each other. Years are counted from March, so that a leap day ends its
// year, and shifted by 400 years (146097 days, whole weeks), so that
// January of year 0 stays above 0.
constexpr uint32_t DayNumber(uint32_t year, uint32_t month, uint32_t day) {
  const uint32_t y = year + 400 - (month <= 2 ? 1 : 0);
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysFromMarch[month - 1] + day;
}

// Sunday is 0; 1970-01-01 was a Thursday.
constexpr uint32_t kWeekShift = (7 - DayNumber(1970, 1, 1) % 7 + 4) % 7;
static_assert((DayNumber(1970, 1, 1) + kWeekShift) % 7 == 4);

// The day's number in its year, 1 for 1 January; a day past the month's
// end counts on as DayNumber does.
inline uint32_t DayOfYear(uint32_t year, uint32_t month, uint32_t day) {
  static constexpr uint32_t kDaysBefore[12] = {0,   31,  59,  90,  120, 151,
                                               181, 212, 243, 273, 304, 334};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return kDaysBefore[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

// Every field of *dt from a date and time already checked (month 1-12,
// day 1-31, hour 0-23, minute 0-59, second 0-60).
inline void WriteFields(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                        uint32_t minute, uint32_t second, uint32_t micros, SQLANY_DATETIME* dt) {
  dt->year = static_cast<uint16_t>(year);
  dt->month = static_cast<uint8_t>(month - 1);
  dt->day_of_week = static_cast<uint8_t>((DayNumber(year, month, day) + kWeekShift) % 7);
  dt->day_of_year = static_cast<uint16_t>(DayOfYear(year, month, day));
  dt->day = static_cast<uint8_t>(day);
  dt->hour = static_cast<uint8_t>(hour);
  dt->minute = static_cast<uint8_t>(minute);
  dt->second = static_cast<uint8_t>(second);
  dt->microsecond = micros;
}

bool Store(const Parts& p, SQLANY_DATETIME* dt) {
  if (p.year < 0 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 || p.hour < 0 ||
      p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 60)
    return false;
  std::memset(dt, 0, sizeof *dt);
  WriteFields(static_cast<uint32_t>(p.year), static_cast<uint32_t>(p.month),
              static_cast<uint32_t>(p.day), static_cast<uint32_t>(p.hour),
              static_cast<uint32_t>(p.minute), static_cast<uint32_t>(p.second), p.micros, dt);
  return true;
}

// Digits of a fraction after its point: micro-seconds, the rest cut. Each
// digit's place from a table: a scale divided by ten at each digit was a
// division the compiler kept.
const char* Fraction(const char* p, const char* end, uint32_t* micros) {
  static constexpr uint32_t kPlace[6] = {100000, 10000, 1000, 100, 10, 1};
  for (size_t n = 0; p < end && *p >= '0' && *p <= '9'; ++p, ++n)
    if (n < 6) *micros += static_cast<uint32_t>(*p - '0') * kPlace[n];
  return p;
}

// n digits at p, or false.
inline bool Digits(const char* p, int n, int* out) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    unsigned d = static_cast<unsigned char>(p[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<int>(d);
  }
  *out = v;
  return true;
}

// The form every stored time stamp has, at fixed places:
// "DDDD-DD-DD[( |T)DD:DD[:DD[.D...]]]" and nothing after it.
bool ParseCanonical(std::string_view text, Parts* parts) {
  const char* p = text.data();
  const size_t n = text.size();
  if (n < 10 || p[4] != '-' || p[7] != '-' || !Digits(p, 4, &parts->year) ||
      !Digits(p + 5, 2, &parts->month) || !Digits(p + 8, 2, &parts->day))
    return false;
  if (n == 10) return true;
  if (n < 16 || (p[10] != ' ' && p[10] != 'T') || p[13] != ':' ||
      !Digits(p + 11, 2, &parts->hour) || !Digits(p + 14, 2, &parts->minute))
    return false;
  if (n == 16) return true;
  if (n < 19 || p[16] != ':' || !Digits(p + 17, 2, &parts->second)) return false;
  if (n == 19) return true;
  return p[19] == '.' && Fraction(p + 20, p + n, &parts->micros) == p + n;
}

// The form nearly every stored time stamp has, "DDDD-DD-DD DD:DD:DD" and
// from 21 bytes on a point and fraction digits, read at fixed places and
// written straight into *dt: one test for all fourteen digits instead of a
// branch each, and no fields kept apart to be checked and stored after.
// Gives what ParseCanonical and Store give for the same text; false, with
// nothing written, for any other text.
bool ParseStoredStamp(std::string_view text, SQLANY_DATETIME* dt) {
  const char* p = text.data();
  const size_t n = text.size();
  if (n != 19 && (n < 21 || p[19] != '.')) return false;
  if (p[4] != '-' || p[7] != '-' || (p[10] != ' ' && p[10] != 'T') || p[13] != ':' ||
      p[16] != ':')
    return false;
  bool bad = false;
  auto digit = [&](size_t i) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(p[i])) - '0';
    bad |= d > 9;
    return d;
  };
  const unsigned year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
  const unsigned month = digit(5) * 10 + digit(6);
  const unsigned day = digit(8) * 10 + digit(9);
  const unsigned hour = digit(11) * 10 + digit(12);
  const unsigned minute = digit(14) * 10 + digit(15);
  const unsigned second = digit(17) * 10 + digit(18);
  if (bad || month - 1 > 11 || day - 1 > 30 || hour > 23 || minute > 59 || second > 60)
    return false;
  uint32_t micros = 0;
  if (n > 19 && Fraction(p + 20, p + n, &micros) != p + n) return false;
  WriteFields(year, month, day, hour, minute, second, micros, dt);
  return true;
}

// Every other text, read the way it always was: sscanf fields that skip
// blanks and take signs and shorter numbers.
bool ParseLenient(const std::string& text, Parts* parts) {
  const char* p = text.c_str();
  int n = 0;
  if (std::sscanf(p, "%4d-%2d-%2d%n", &parts->year, &parts->month, &parts->day, &n) == 3) {
    p += n;
    if (*p == ' ' || *p == 'T') ++p;
  } else {
    parts->year = 1900;
  }
  if (*p) {
    n = 0;
    if (std::sscanf(p, "%2d:%2d%n", &parts->hour, &parts->minute, &n) != 2) return false;
    p += n;
    if (*p == ':') {
      ++p;
      n = 0;
      if (std::sscanf(p, "%2d%n", &parts->second, &n) != 1) return false;
      p += n;
      if (*p == '.') Fraction(p + 1, p + std::strlen(p), &parts->micros);
    }
  }
  return true;
}

char* PutNumber(char* out, unsigned value, int width) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = n; i < width; ++i) *out++ = '0';
  while (n) *out++ = digits[--n];
  return out;
}

}  // namespace

bool ParseDateTime(std::string_view text, SQLANY_DATETIME* dt) {
  if (ParseStoredStamp(text, dt)) return true;
  Parts parts;
  if (ParseCanonical(text, &parts)) return Store(parts, dt);
  parts = Parts();
  return ParseLenient(std::string(text), &parts) && Store(parts, dt);
}

size_t FormatDateTime(const SQLANY_DATETIME& dt, char* buffer) {
  char* p = buffer;
  p = PutNumber(p, dt.year, 4);
  *p++ = '-';
  p = PutNumber(p, dt.month + 1u, 2);
  *p++ = '-';
  p = PutNumber(p, dt.day, 2);
  *p++ = ' ';
  p = PutNumber(p, dt.hour, 2);
  *p++ = ':';
  p = PutNumber(p, dt.minute, 2);
  *p++ = ':';
  p = PutNumber(p, dt.second, 2);
  *p++ = '.';
  p = PutNumber(p, dt.microsecond / 1000u, 3);
  return static_cast<size_t>(p - buffer);
}

}  // namespace sqlany::client
