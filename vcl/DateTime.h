// TDateTime: days since 1899-12-30 00:00 as a double; the fraction is the
// time of day.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vcl {

using TDateTime = double;

// Builds a date from year (1..9999), month (1..12) and day; raises
// EConvertError on an invalid date.
TDateTime EncodeDate(int year, int month, int day);
// Builds a time of day; raises EConvertError on invalid parts.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Raises EConvertError "'<dt>' is not a valid date and time" (the value as
// FloatToStr writes it) unless `dt` lies on a day from 0001-01-01 to
// 9999-12-31; NaN and infinities never do. DecodeDate, DecodeTime and
// FormatDateTime check their value this way.
void CheckDateTime(TDateTime dt);
// Splits the date part; the time part is ignored.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
// Splits the time part, rounded to whole milliseconds; a time that rounds
// up to the next midnight gives 23:59:59.999.
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);

// Reads a date, a time, or a date, a blank and a time, as the settings
// write them: the date as three numbers in the order of ShortDateFormat
// separated by DateSeparator (a year of one or two digits counts from
// 2000), the time as hours and minutes, optionally seconds and ".zzz"
// milliseconds, separated by TimeSeparator, optionally followed by a blank
// and TimeAMString or TimePMString (hours 1 to 12). Blanks around are
// ignored. StrToDateTime raises EConvertError "'<s>' is not a valid date
// and time" for anything else, including dates and times that do not
// exist.
bool TryStrToDateTime(std::string_view s, TDateTime& out);
TDateTime StrToDateTime(std::string_view s);

// A date and time as whole days and milliseconds, the form in which
// dataset fields hand dates and times to their dataset.
struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // days since 0001-01-01, plus one
};
constexpr int32_t DateDelta = 693594;  // TTimeStamp.Date of 1899-12-30
constexpr double MSecsPerDay = 86400000.0;

// Rounds to the millisecond. Before 1899-12-30 the time still counts
// forward from midnight (-1.25 is day 693593 at 06:00). Raises
// EConvertError as CheckDateTime for a value off the calendar.
TTimeStamp DateTimeToTimeStamp(TDateTime dt);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// Date * MSecsPerDay + Time.
double TimeStampToMSecs(const TTimeStamp& ts);
// Raises EConvertError "Invalid argument to time stamp" for a value that
// is not finite or whose date is off the calendar.
TTimeStamp MSecsToTimeStamp(double msecs);

// The local time now, through the clock set by SetNowSource (the system
// clock unless a test replaced it), to the millisecond. Thread-safe.
TDateTime Now();
TDateTime Date();  // the date part of Now()

// Replaces the clock behind Now(); an empty function restores the system
// clock. For tests.
void SetNowSource(std::function<TDateTime()> source);

// Formats a date and time. Specifiers (case-insensitive):
//   yyyy yy          year, 4 or 2 digits
//   m mm mmm mmmm    month: number, 2 digits, "Jan", "January"
//   d dd ddd dddd    day: number, 2 digits, "Sun", "Sunday"
//   ddddd dddddd     ShortDateFormat, LongDateFormat
//   h hh n nn s ss   hour, minute, second (hh, nn, ss: 2 digits)
//   z zzz            milliseconds, 1 or 3 digits at least
//   t tt             ShortTimeFormat, LongTimeFormat
//   c                ShortDateFormat, then " " and LongTimeFormat unless the
//                    time is midnight exactly
//   am/pm a/p ampm   the half of the day; also puts the hours on the
//                    12-hour clock. am/pm and a/p keep the case written;
//                    ampm gives TimeAMString or TimePMString.
//   /  :             DateSeparator, TimeSeparator from FormatSettings
// "m" or "mm" right after an hour specifier, with no other letter between
// (separators and quoted text do not count), means minutes.
// Text in double or single quotes is copied without the quotes. Any other
// character is copied unchanged. An empty format means "c".
// Raises EConvertError for a value off the calendar, as CheckDateTime.
std::string FormatDateTime(std::string_view format, TDateTime dt);

}  // namespace vcl
