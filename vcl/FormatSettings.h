// Process-wide locale settings used by Format, FormatDateTime and the
// float conversions. Defaults are the neutral ones: "." decimal, "," thousands,
// "-" date separator, ":" time separator, "yyyy-mm-dd" short date,
// "hh:nn:ss" long time, "AM" / "PM" for the halves of the day.
#pragma once

#include <string>

namespace vcl {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "yyyy-mm-dd";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";  // the morning text of "ampm"
  std::string TimePMString = "PM";  // the afternoon text of "ampm"
};

// The process settings. Callers that change them from several threads must
// serialise that themselves; readers take a snapshot per call.
TFormatSettings& FormatSettings();

}  // namespace vcl
