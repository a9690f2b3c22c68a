// A locale whose decimal separator is ",", for tests of code that follows
// the machine's regional setting. The locale is compiled with localedef
// (the locale sources come with Debian's locales package) into a folder of
// the test's own, which the C library searches through LOCPATH while the
// object lives; the variable is put back afterwards.
#pragma once

#include <memory>
#include <string>

#include "testing/TempDir.h"

namespace testing_gw {

class CommaLocale {
 public:
  CommaLocale();
  ~CommaLocale();
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // The locale's name, for LC_ALL, LANG or a locale file.
  static constexpr char kName[] = "de_DE.UTF-8";

  // "" when the locale is in place; otherwise why it could not be made.
  const std::string& error() const { return error_; }

 private:
  TempDir dir_;
  std::string error_;
  std::unique_ptr<ScopedEnv> locpath_;
};

}  // namespace testing_gw
