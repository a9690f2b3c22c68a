// FormatDateTime, declared in DateTime.h.
#include <cmath>

#include "vcl/DateTime.h"
#include "vcl/FormatSettings.h"

namespace vcl {
namespace {

const char* const kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
const char* const kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Formats given through "c", "t" or "ddddd" may name those again; the
// nesting stops at this depth instead of recursing for ever.
constexpr int kMaxNesting = 2;

// Specifiers are ASCII letters, whatever the C locale says.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return Upper(c) >= 'A' && Upper(c) <= 'Z'; }

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[pos + i]) != prefix[i]) return false;
  return true;
}

class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime dt, const TFormatSettings& settings) : settings_(settings) {
    DecodeDate(dt, year_, month_, day_);  // raises for a value off the calendar
    DecodeTime(dt, hour_, min_, sec_, msec_);
    int days = static_cast<int>(std::trunc(dt));
    day_of_week_ = ((days % 7) + 7 + 6) % 7;  // 1899-12-30 was a Saturday
  }

  void Append(std::string_view format) {
    if (nesting_ >= kMaxNesting) return;
    ++nesting_;
    AppendTokens(format);
    --nesting_;
  }

  const std::string& text() const { return out_; }

 private:
  void Number(int value, int min_digits) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < min_digits) out_.append(min_digits - digits.size(), '0');
    out_ += digits;
  }

  // The length of the run of letter `c` (any case) starting at `pos`.
  static size_t RunLength(std::string_view f, size_t pos) {
    size_t end = pos;
    while (end < f.size() && Upper(f[end]) == Upper(f[pos])) ++end;
    return end - pos;
  }

  // An hour is on the 12-hour clock when the next unquoted "a" before any
  // other hour starts an am/pm specifier.
  static bool TwelveHourClock(std::string_view f, size_t pos) {
    char quote = 0;
    for (; pos < f.size(); ++pos) {
      char c = f[pos];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (Upper(c) == 'A') {
        return StartsWithNoCase(f, pos, "AM/PM") || StartsWithNoCase(f, pos, "A/P") ||
               StartsWithNoCase(f, pos, "AMPM");
      } else if (Upper(c) == 'H') {
        return false;
      }
    }
    return false;
  }

  // am/pm and a/p copy the chosen half from the format, keeping its case.
  size_t AmPm(std::string_view f, size_t pos) {
    bool pm = hour_ >= 12;
    if (StartsWithNoCase(f, pos, "AM/PM")) {
      out_ += f.substr(pos + (pm ? 3 : 0), 2);
      return 5;
    }
    if (StartsWithNoCase(f, pos, "A/P")) {
      out_ += f[pos + (pm ? 2 : 0)];
      return 3;
    }
    if (StartsWithNoCase(f, pos, "AMPM")) {
      out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
      return 4;
    }
    out_ += f[pos];
    return 1;
  }

  void Day(size_t count) {
    switch (count) {
      case 1: Number(day_, 1); break;
      case 2: Number(day_, 2); break;
      case 3: out_ += kShortDayNames[day_of_week_]; break;
      case 4: out_ += kLongDayNames[day_of_week_]; break;
      case 5: Append(settings_.ShortDateFormat); break;
      default: Append(settings_.LongDateFormat); break;
    }
  }

  void Month(size_t count) {
    if (count <= 2) Number(month_, count >= 2 ? 2 : 1);
    else out_ += count == 3 ? kShortMonthNames[month_ - 1] : kLongMonthNames[month_ - 1];
  }

  void Hour(std::string_view f, size_t pos, size_t count) {
    int hour = hour_;
    if (TwelveHourClock(f, pos + count)) {
      hour %= 12;
      if (hour == 0) hour = 12;
    }
    Number(hour, count >= 2 ? 2 : 1);
  }

  // Returns how many format characters the token at `pos` took.
  size_t Token(std::string_view f, size_t pos, char token) {
    size_t count = RunLength(f, pos);
    switch (token) {
      case 'Y': Number(count <= 2 ? year_ % 100 : year_, count <= 2 ? 2 : 4); return count;
      case 'M': Month(count); return count;
      case 'N': Number(min_, count >= 2 ? 2 : 1); return count;
      case 'D': Day(count); return count;
      case 'H': Hour(f, pos, count); return count;
      case 'S': Number(sec_, count >= 2 ? 2 : 1); return count;
      case 'Z': Number(msec_, count <= 2 ? 1 : 3); return count;
      case 'T':
        Append(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat);
        return count;
      case 'C':
        Append(settings_.ShortDateFormat);
        // The time is left out at midnight exactly.
        if (hour_ != 0 || min_ != 0 || sec_ != 0) {
          out_ += ' ';
          Append(settings_.LongTimeFormat);
        }
        return count;
      case 'A': return AmPm(f, pos);
      default: out_ += f[pos]; return 1;
    }
  }

  void AppendTokens(std::string_view f) {
    char last_letter = 0;
    size_t pos = 0;
    while (pos < f.size()) {
      char c = f[pos];
      if (c == '\'' || c == '"') {
        size_t end = f.find(c, pos + 1);
        if (end == std::string_view::npos) end = f.size();
        out_ += f.substr(pos + 1, end - pos - 1);
        pos = end + 1;
      } else if (c == '/') {
        out_ += settings_.DateSeparator;
        ++pos;
      } else if (c == ':') {
        out_ += settings_.TimeSeparator;
        ++pos;
      } else if (IsLetter(c)) {
        char token = Upper(c);
        // "m" after an hour (with only non-letters between) means minutes.
        if (token == 'M' && last_letter == 'H') token = 'N';
        last_letter = token;
        pos += Token(f, pos, token);
      } else {
        out_ += c;
        ++pos;
      }
    }
  }

  const TFormatSettings& settings_;
  std::string out_;
  int nesting_ = 0;
  int year_, month_, day_, hour_, min_, sec_, msec_;
  int day_of_week_;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime dt) {
  const TFormatSettings settings = FormatSettings();  // a snapshot for this call
  DateTimeWriter writer(dt, settings);
  writer.Append(format.empty() ? std::string_view("c") : format);
  return writer.text();
}

}  // namespace vcl
