// The machine's decimal separator: which setting names the locale, and the
// dot whenever none names one the machine has.
#include "platform/locale_numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/CommaLocale.h"
#include "testing/TempDir.h"

namespace {

// One row: the three variables, the content of the locale file, and the separator expected from
// them together.
struct Case {
  const char* what;
  const char* lc_all;       // nullptr: empty
  const char* lc_numeric;
  const char* lang;
  const char* locale_file;  // nullptr: no file
  char separator;
};

constexpr const char* kComma = testing_gw::CommaLocale::kName;

TEST(MachineDecimalSeparator, FollowsTheLocaleTheSettingsNameInTheirOrder) {
  // Lives for the whole test, since the rows that expect a comma need such a locale on the
  // machine; a failed setup stops the test here.
  const testing_gw::CommaLocale comma;
  ASSERT_EQ(comma.error(), "");
  const Case cases[] = {
      {"environment LC_ALL", kComma, nullptr, "C.UTF-8", "LANG=C.UTF-8\n", ','},
      {"LC_ALL before the file", "C", nullptr, nullptr, "LANG=de_DE.UTF-8\n", '.'},
      {"environment LC_NUMERIC", nullptr, kComma, nullptr, nullptr, ','},
      {"the file's LANG over a service's LANG", nullptr, nullptr, "C.UTF-8",
       "# set by the installer\nLANG=\"de_DE.UTF-8\"\n", ','},
      {"the file's LC_NUMERIC before its LANG", nullptr, nullptr, nullptr, "LANG=de_DE.UTF-8\nLC_NUMERIC=C\n", '.'},
      {"no file: environment LANG", nullptr, nullptr, kComma, nullptr, ','},
      {"nothing named", nullptr, nullptr, nullptr, "", '.'},
      {"a locale the machine lacks", "xx_XX.nowhere", nullptr, nullptr, nullptr, '.'},
  };
  for (const Case& c : cases) {
    // A new folder for each row, so a file written by an earlier row cannot answer for one that
    // wants none.
    testing_gw::TempDir tmp;
    // An empty variable names nothing, as an unset one.
    const testing_gw::ScopedEnv lc_all("LC_ALL", c.lc_all ? c.lc_all : "");
    // All three variables are set in every row, so the settings of whoever runs the tests cannot
    // decide a result.
    const testing_gw::ScopedEnv lc_numeric("LC_NUMERIC", c.lc_numeric ? c.lc_numeric : "");
    const testing_gw::ScopedEnv lang("LANG", c.lang ? c.lang : "");
    const std::string file = tmp.File("locale");
    // An empty string still creates an empty file; only nullptr leaves the path without one.
    if (c.locale_file) testing_gw::WriteFile(file, c.locale_file);
    EXPECT_EQ(plat::MachineDecimalSeparator(file), c.separator) << c.what;
  }
}

}  // namespace
