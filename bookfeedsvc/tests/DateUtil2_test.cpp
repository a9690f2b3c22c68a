// The custom date parser: the tokens, values read out of step, the two
// halves of the day, and values that form no date.
#include "bookfeedsvc/DateUtil2.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/FixedClocks.h"
#include "vcl/Exception.h"

namespace {

std::string Decoded(const std::string& format, const std::string& value) {
  return vcl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", DecodeCustomDateTime(format, value));
}

TEST(DecodeCustomDateTimeTest, TokensTakeTheirCharactersFromTheFront) {
  testing_gw::FixedClocks clocks;  // 2024: YY counts in this century
  struct Case {
    const char* format;
    const char* value;
    const char* decoded;
  } cases[] = {
      {"DD/MM/YYYY HH:NN", "14/03/2004 09:05", "2004-03-14 09:05:00.000"},
      // The time tokens find the value used up and keep their start.
      {"DD/MM/YYYY HH:NN", "12/03/2004", "2004-03-12 00:00:00.000"},
      {"dd.mm.yy hh:nn:ss.zzz", "01.02.49 23:59:58.123", "2049-02-01 23:59:58.123"},
      {"DD-MM-YY", "01-02-50", "1950-02-01 00:00:00.000"},
      {"DD MMM YYYY", "05 feb 2010", "2010-02-05 00:00:00.000"},
      {"DDDD DD MMMM YYYY", "Wednesday 17 December 2025", "2025-12-17 00:00:00.000"},
      {"YYYYMMDD", "20240229", "2024-02-29 00:00:00.000"},
      {"DD/MM/YYYY  ", "31/01/2005", "2005-01-31 00:00:00.000"},
      // The afternoon adds 12 to 1 to 11 only; the morning makes 12 0.
      {"DD/MM/YYYY HH:NN AMPM", "01/01/2020 12:30 AM", "2020-01-01 00:30:00.000"},
      {"DD/MM/YYYY HH:NN AMPM", "01/01/2020 12:30 PM", "2020-01-01 12:30:00.000"},
      {"DD/MM/YYYY HH:NN AMPM", "01/01/2020 01:30 PM", "2020-01-01 13:30:00.000"},
      {"DD/MM/YYYY HH:NN AP", "01/01/2020 11:30 A", "2020-01-01 11:30:00.000"},
  };
  for (const auto& c : cases) {
    std::string decoded;
    try {
      decoded = Decoded(c.format, c.value);
    } catch (const vcl::Exception& e) {
      decoded = e.what();
    }
    EXPECT_EQ(decoded, c.decoded) << c.format << " / " << c.value;
  }
}

TEST(DecodeCustomDateTimeTest, AValueThatFormsNoDateIsAnError) {
  struct Case {
    const char* format;
    const char* value;
  } cases[] = {
      {"DD/MM/YY", "7/3/04"},        // "7/" is no day
      // A single D starts no token and takes nothing: the month reads "2/".
      {"D/MM/YYYY", "12/03/2004"},
      {"DD/MM/YYYY", "31/02/2004"},  // no such day
      {"DD/MM/YYYY HH:NN", "01/01/2004 24:00"},
      {"DD/MM/YYYY", ""},
      {"DD/MM/YYYY", "  "},
  };
  for (const auto& c : cases) {
    try {
      DecodeCustomDateTime(c.format, c.value);
      ADD_FAILURE() << c.value << ": no error";
    } catch (const vcl::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"" + std::string(c.value) + "\" is not a date and time of the format \"" + c.format + "\"");
    }
  }
}

}  // namespace
