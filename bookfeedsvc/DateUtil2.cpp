/*
 * Parses a date text by walking a token format and the value side by side. The walk cuts the
 * longest token from the format and hands it to ReadToken, which takes characters through
 * TValueReader and stores what it reads in TParts; Encode then joins the parts into one date and
 * time. Both texts are upper-cased first, because tokens, month names and AM/PM are compared in
 * capitals. An unreadable number becomes 0 and does not stop the walk, so a bad day or month shows
 * up only in Encode.
 */
#include "bookfeedsvc/DateUtil2.h"

#include <array>
#include <string>

#include "bookfeedsvc/KESTOGwFuncs.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

// The walk lengthens a token one letter at a time, so every step from two letters up must be
// listed: without YYY and AMP, the tokens YYYY and AMPM could never be reached.
constexpr std::array<std::string_view, 18> kTokens = {"DD", "DDD", "DDDD", "MM", "MMM", "MMMM", "YY", "YYY", "YYYY",
                                                      "HH", "NN",  "SS",   "ZZ", "ZZZ", "AP",   "AM", "AMP", "AMPM"};

bool IsToken(std::string_view text) {
  for (std::string_view token : kTokens)
    if (token == text) return true;
  return false;
}

// Knows capitals only, which is enough because the format is upper-cased before the walk.
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The parts read so far.
struct TParts {
  int Year = 1, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, MSec = 0;
  enum { None, Morning, Afternoon } Half = None;
};

// Takes what the tokens read from the front of the upper-cased value.
class TValueReader {
 public:
  explicit TValueReader(std::string value) : fValue(std::move(value)) {}

  bool UsedUp() const { return fPos >= fValue.size(); }
  size_t Left() const { return fValue.size() - fPos; }
  std::string_view Rest() const { return std::string_view(fValue).substr(fPos); }
  std::string Take(size_t count) {
    // substr stops at the end of the value, so a short value gives a shorter text and fPos never
    // passes the size.
    std::string taken = fValue.substr(fPos, count);
    fPos += taken.size();
    return taken;
  }
  // `count` characters, trimmed when asked, as a number; 0 when they are none.
  int TakeNumber(size_t count, bool trim) {
    const std::string taken = Take(count);
    int32_t number = 0;
    if (!TryDecimalToInt(trim ? vcl::Trim(taken) : taken, number)) return 0;
    return number;
  }

 private:

  std::string fValue;
  size_t fPos = 0;
};

// The upper-cased full names the run-time writes for "mmmm" and "dddd".
std::string MonthName(int month) { return vcl::UpperCase(vcl::FormatDateTime("mmmm", vcl::EncodeDate(2000, month, 1))); }
std::string DayName(int day) {
  // 2000-01-02 was a Sunday.
  return vcl::UpperCase(vcl::FormatDateTime("dddd", vcl::EncodeDate(2000, 1, 2) + day));
}

// The month whose name begins with the value's first three letters, 0 for none.
int MonthByPrefix(std::string_view rest) {
  if (rest.size() < 3) return 0;
  for (int month = 1; month <= 12; ++month)
    if (MonthName(month).compare(0, 3, rest.substr(0, 3)) == 0) return month;
  return 0;
}

void ReadToken(std::string_view token, TValueReader& value, TParts& parts) {
  if (token == "DD") {
    parts.Day = value.TakeNumber(2, true);
  } else if (token == "DDD") {
    value.Take(3);
  } else if (token == "DDDD") {
    for (int day = 0; day < 7; ++day) {
      const std::string name = DayName(day);
      // Three letters decide the match, but the whole name is taken: with English names, "MON" at
      // the front removes the six characters of "MONDAY". When no day matches, nothing is taken.
      if (value.Left() >= 3 && name.compare(0, 3, value.Rest().substr(0, 3)) == 0) {
        value.Take(name.size());
        break;
      }
    }
  } else if (token == "MM") {
    parts.Month = value.TakeNumber(2, true);
  } else if (token == "MMM" || token == "MMMM") {
    if (const int month = MonthByPrefix(value.Rest())) {
      // MMM leaves the rest of a longer name in the value: from "MARCH" it takes "MAR" and the
      // next token starts at "CH", while MMMM takes all five letters.
      value.Take(token == "MMM" ? 3 : MonthName(month).size());
      parts.Month = month;
    }
  } else if (token == "YY") {
    const int year = value.TakeNumber(2, false);
    int today_year = 0, today_month = 0, today_day = 0;
    vcl::DecodeDate(vcl::Now(), today_year, today_month, today_day);
    // With a current year of 2025 the century is 2000, so "49" gives 2049 and "50" gives 1950.
    const int century = today_year / 100 * 100;
    parts.Year = year < 50 ? century + year : century - 100 + year;
  } else if (token == "YYYY") {
    parts.Year = value.TakeNumber(4, false);
  } else if (token == "HH") {
    parts.Hour = value.TakeNumber(2, true);
  } else if (token == "NN") {
    parts.Minute = value.TakeNumber(2, true);
  } else if (token == "SS") {
    parts.Second = value.TakeNumber(2, true);
  } else if (token == "ZZ" || token == "ZZZ") {
    parts.MSec = value.TakeNumber(3, true);
  } else if (token == "AP") {
    parts.Half = value.Take(1) == "A" ? TParts::Morning : TParts::Afternoon;
  } else if (token == "AM" || token == "AMP" || token == "AMPM") {
    parts.Half = value.Take(2) == "AM" ? TParts::Morning : TParts::Afternoon;
  }
  // YYY, and a letter that begins no token, take nothing.
}

vcl::TDateTime Encode(const TParts& parts) {
  int hour = parts.Hour;
  // Hour 12 is left alone here, so 12:30 in the afternoon stays 12:30, while the next line turns
  // 12:30 in the morning into 0:30. Without an AM/PM token neither line applies.
  if (parts.Half == TParts::Afternoon && hour >= 1 && hour <= 11) hour += 12;
  if (parts.Half == TParts::Morning && hour == 12) hour = 0;
  const vcl::TDateTime date = vcl::EncodeDate(parts.Year, parts.Month, parts.Day);
  return date + vcl::EncodeTime(hour, parts.Minute, parts.Second, parts.MSec);
}

}  // namespace

vcl::TDateTime DecodeCustomDateTime(std::string_view format, std::string_view value) {
  const std::string fmt = vcl::UpperCase(format);
  TValueReader reader(vcl::UpperCase(value));
  const auto invalid = [&] {
    return vcl::EConvertError(vcl::Format("\"%s\" is not a date and time of the format \"%s\"",
                                          {std::string(value), std::string(format)}));
  };
  if (reader.UsedUp()) throw invalid();
  TParts parts;
  for (size_t pos = 0; pos + 1 < fmt.size();) {
    if (!IsLetter(fmt[pos])) {
      // The skipped character need not equal the one in the format: "DD.MM.YYYY" reads
      // "05/11/2023" as 5 November 2023. A last remaining character is kept for the token that
      // follows.
      if (reader.Left() > 1) reader.Take(1);
      ++pos;
      continue;
    }
    // Starts at 1, so a letter that begins no token still moves the walk on.
    size_t length = 1;
    while (pos + length < fmt.size() && IsToken(std::string_view(fmt).substr(pos, length + 1))) ++length;
    if (reader.UsedUp()) break;
    ReadToken(std::string_view(fmt).substr(pos, length), reader, parts);
    pos += length;
  }
  try {
    // A month that was read as 0 fails here, and the error is replaced by one that names the
    // caller's own value and format.
    return Encode(parts);
  } catch (const vcl::EConvertError&) {
    throw invalid();
  }
}
