// The pickup moment of the earlier build's jobs: read as dd/mm/yyyy hh:mm
// whatever the machine's date settings, which it leaves as they were.
#include "bookfeedsvc/earlier/PickupDateTime.h"

#include <gtest/gtest.h>

#include <string>

#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/FormatSettings.h"

namespace {

// One pair of texts; `read` is compared only when `converts` is true, so the failing cases carry a
// plain 0.
struct Case {
  const char* date;
  const char* time;
  bool converts;
  vcl::TDateTime read;
};

TEST(ParsePickupDateTime, ReadsDayFirstWhateverTheMachineSettingsAndPutsThemBack) {
  vcl::TFormatSettings& settings = vcl::FormatSettings();
  const vcl::TFormatSettings saved = settings;
  // Differs from the partner's format in order and separators, so a parser that used the machine's
  // settings would fail the first case.
  settings.ShortDateFormat = "mm.dd.yyyy";
  settings.ShortTimeFormat = "hh.nn";
  settings.DateSeparator = '.';
  settings.TimeSeparator = '.';
  // 01/12/2005 must give 1 December, not 12 January, and its blanks are trimmed. The failing texts
  // are a day February lacks, a moment in the machine's own format, an hour past 23 and empty
  // texts.
  const Case cases[] = {
      {"31/01/2005", "14:30", true, vcl::EncodeDate(2005, 1, 31) + vcl::EncodeTime(14, 30, 0, 0)},
      {" 01/12/2005 ", " 09:05 ", true, vcl::EncodeDate(2005, 12, 1) + vcl::EncodeTime(9, 5, 0, 0)},
      {"31/02/2005", "14:30", false, 0},
      {"12.01.2005", "14.30", false, 0},
      {"31/01/2005", "24:00", false, 0},
      {"", "", false, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.date) + "|" + c.time;
    if (c.converts)
      EXPECT_EQ(ParsePickupDateTime(c.date, c.time), c.read) << what;
    else
      EXPECT_THROW(ParsePickupDateTime(c.date, c.time), vcl::EConvertError) << what;
    // Checked after each case, so the restoring is tested on the raising path too.
    EXPECT_EQ(settings.ShortDateFormat, "mm.dd.yyyy") << what;
    EXPECT_EQ(settings.ShortTimeFormat, "hh.nn") << what;
    EXPECT_EQ(settings.DateSeparator, '.') << what;
    EXPECT_EQ(settings.TimeSeparator, '.') << what;
  }
  settings = saved;
}

}  // namespace
