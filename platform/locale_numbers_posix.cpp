/*
 * Works out which locale applies to numbers and asks the C library for its decimal point. The name
 * comes from the environment and the locale file, where an empty value counts as unset. It goes
 * into a temporary locale object, whose radix character is copied out before the object is freed.
 */
#include "platform/locale_numbers.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace plat {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The NAME=value lines of a locale file; nothing when it cannot be read.
std::map<std::string, std::string> LocaleFileValues(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const size_t equals = line.find('=', start);
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    // For a blank value find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
    value.erase(value.find_last_not_of(" \t\r") + 1);
    // The size check keeps a lone quote as it is; "C" in quotes becomes C.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // A later line for the same name replaces an earlier one.
    values[line.substr(start, equals - start)] = value;
  }
  return values;
}

std::string MachineNumericLocale(const std::string& locale_file) {
  for (const char* name : {"LC_ALL", "LC_NUMERIC"})
    if (std::string value = Env(name); !value.empty()) return value;
  const std::map<std::string, std::string> machine = LocaleFileValues(locale_file);
  for (const char* name : {"LC_NUMERIC", "LANG"})
    if (auto found = machine.find(name); found != machine.end() && !found->second.empty()) return found->second;
  return Env("LANG");
}

}  // namespace

char MachineDecimalSeparator(const std::string& locale_file) {
  const std::string name = MachineNumericLocale(locale_file);
  if (name.empty()) return '.';
  // A locale object of its own, so that no other thread's formatting sees
  // the process locale change under it.
  const locale_t machine = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(0));
  if (machine == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, machine);
  // Only one byte is copied, as radix may point into data that freelocale releases.
  const char separator = radix != nullptr && std::strlen(radix) == 1 ? radix[0] : '.';
  freelocale(machine);
  return separator;
}

}  // namespace plat
