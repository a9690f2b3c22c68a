// How the machine's regional setting writes numbers, for a program that
// follows it rather than fixing its own. The locale it names is, in order:
//   - LC_ALL, else LC_NUMERIC, of the process's environment: what a shell
//     names for one process;
//   - LC_NUMERIC, else LANG, of the machine's locale file (lines
//     NAME=value, the value optionally in double quotes, "#" comments): the
//     machine-wide setting, which a service also follows, as the service
//     manager gives every service LANG=C.UTF-8;
//   - LANG of the environment.
// The process's own C locale is neither read nor changed.
#pragma once

#include <string>

namespace plat {

inline constexpr char kMachineLocaleFile[] = "/etc/default/locale";

// The decimal separator of that locale. '.' when nothing names a locale,
// when the machine does not have the one named, or when its separator is
// not a single byte (the callers keep separators in one char). A locale
// file that is missing or unreadable names nothing.
char MachineDecimalSeparator(const std::string& locale_file = kMachineLocaleFile);

}  // namespace plat
