#include "testing/CommaLocale.h"

#include "testing/Process.h"

// The C library does not free the search path it builds from LOCPATH when
// newlocale loads a locale from there: its leak, not ours, met only by the
// tests that set LOCPATH. Weak, so that a test binary with suppressions of
// its own keeps them.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace testing_gw {

CommaLocale::CommaLocale() {
  const ProcessResult made = RunProcess({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", dir_.File(kName)});
  if (made.exit_code != 0) {
    error_ = "localedef failed (" + std::to_string(made.exit_code) + "): " + made.err + made.out;
    return;
  }
  locpath_ = std::make_unique<ScopedEnv>("LOCPATH", dir_.path());
}

CommaLocale::~CommaLocale() = default;

}  // namespace testing_gw
