// StrToDateTime and TryStrToDateTime, declared in DateTime.h.
#include <cctype>

#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/FormatSettings.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

// Reads 1 to `max_digits` decimal digits at `pos`.
bool ReadNumber(std::string_view s, size_t& pos, int max_digits, int& out, int* digits = nullptr) {
  // Stops after max_digits and leaves the rest unread: "12345" with a limit of 4 gives 1234 and
  // pos at the "5", which the caller must deal with. The small limits used here also keep `out`
  // from overflowing.
  size_t start = pos;
  out = 0;
  while (pos < s.size() && pos - start < static_cast<size_t>(max_digits) &&
         std::isdigit(static_cast<unsigned char>(s[pos])))
    out = out * 10 + (s[pos++] - '0');
  if (digits != nullptr) *digits = static_cast<int>(pos - start);
  return pos > start;
}

// Moves pos only on a match, so ReadTime can also use it to probe for optional parts.
bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// Three numbers in the order ShortDateFormat names year, month and day.
bool ReadDate(std::string_view s, const TFormatSettings& settings, TDateTime& out) {
  // Collects the first appearance of each letter, so "dd/mm/yyyy" gives "dmy". A format that lacks
  // one of the three falls back to year, month, day.
  std::string order;
  for (char c : LowerCase(settings.ShortDateFormat))
    if ((c == 'y' || c == 'm' || c == 'd') && order.find(c) == std::string::npos) order += c;
  if (order.size() != 3) order = "ymd";
  int year = 0, month = 0, day = 0, year_digits = 0;
  size_t pos = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0 && !Expect(s, pos, settings.DateSeparator)) return false;
    int value = 0, digits = 0;
    if (!ReadNumber(s, pos, 4, value, &digits)) return false;
    if (order[i] == 'y') {
      year = value;
      year_digits = digits;
    } else if (order[i] == 'm') {
      month = value;
    } else {
      day = value;
    }
  }
  if (pos != s.size()) return false;
  // The count of digits decides, not the value: "24" means 2024, while "0024" stays year 24.
  if (year_digits <= 2) year += 2000;
  // Turns the exception into a false result, since TryStrToDateTime reports bad input by its
  // return value.
  try {
    out = EncodeDate(year, month, day);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

// h:n[:s[.z]] with an optional AM or PM text after a blank.
bool ReadTime(std::string_view s, const TFormatSettings& settings, TDateTime& out) {
  int hour = 0, min = 0, sec = 0, msec = 0;
  size_t pos = 0;
  if (!ReadNumber(s, pos, 2, hour) || !Expect(s, pos, settings.TimeSeparator) ||
      !ReadNumber(s, pos, 2, min))
    return false;
  if (Expect(s, pos, settings.TimeSeparator)) {
    if (!ReadNumber(s, pos, 2, sec)) return false;
    // The digits are a number of milliseconds, not a decimal fraction: "10:30:05.5" is 5 seconds
    // and 5 milliseconds.
    if (Expect(s, pos, '.') && !ReadNumber(s, pos, 3, msec)) return false;
  }
  std::string half = Trim(s.substr(pos));
  if (!half.empty()) {
    // Text left over must follow a blank, so "10:30PM" fails, and needs an hour from 1 to 12, so
    // "13:00 PM" fails too.
    if (pos == s.size() || s[pos] != ' ' || hour < 1 || hour > 12) return false;
    // 1 PM to 11 PM gain 12 hours and 12 AM becomes 0. 12 PM and 1 AM to 11 AM match no branch and
    // keep their hour; the last branch rejects other words.
    if (SameText(half, settings.TimePMString) && hour < 12)
      hour += 12;
    else if (SameText(half, settings.TimeAMString) && hour == 12)
      hour = 0;
    else if (!SameText(half, settings.TimePMString) && !SameText(half, settings.TimeAMString))
      return false;
  }
  try {
    out = EncodeTime(hour, min, sec, msec);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

}  // namespace

bool TryStrToDateTime(std::string_view s, TDateTime& out) {
  const TFormatSettings settings = FormatSettings();
  std::string text = Trim(s);
  size_t blank = text.find(' ');
  std::string_view date_text = std::string_view(text).substr(0, blank);
  std::string_view time_text;
  if (blank != std::string::npos) time_text = std::string_view(text).substr(blank + 1);
  // "10:30" and "10:30 PM" are times alone.
  bool time_only = date_text.find(settings.DateSeparator) == std::string_view::npos &&
                   date_text.find(settings.TimeSeparator) != std::string_view::npos;
  TDateTime date = 0, time = 0;
  if (time_only) {
    // Takes the whole text, because splitting at the blank has cut off an AM or PM.
    if (!ReadTime(text, settings, time)) return false;
  } else {
    if (!ReadDate(date_text, settings, date)) return false;
    if (!time_text.empty() && !ReadTime(Trim(time_text), settings, time)) return false;
  }
  // The time counts away from zero on negative dates: date -1 with time 0.25 gives -1.25, not
  // -0.75. `out` is set only once both parts have been read.
  out = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime StrToDateTime(std::string_view s) {
  TDateTime value = 0;
  if (!TryStrToDateTime(s, value))
    throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return value;
}

}  // namespace vcl
