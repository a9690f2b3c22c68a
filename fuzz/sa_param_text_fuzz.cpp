// Statement placeholders: any text scans without fault; the text to prepare
// is never longer than the trimmed text, holds one "?" more than the text
// for each name, and a parameter list takes the names or refuses a repeat.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "sadata/SaException.h"
#include "sadata/SaParamText.h"
#include "sadata/SaParams.h"
#include "vcl/StrConv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const TSaParamText parsed = SaScanParams(text);
  const std::string trimmed = vcl::Trim(text);
  if (parsed.Sql.size() > trimmed.size()) std::abort();
  const auto marks = [](std::string_view s) { return std::count(s.begin(), s.end(), '?'); };
  if (marks(parsed.Sql) != marks(trimmed) + static_cast<std::ptrdiff_t>(parsed.Names.size())) {
    std::abort();
  }
  const std::set<std::string> distinct(parsed.Names.begin(), parsed.Names.end());
  TSaParamList list;
  try {
    if (list.Parse(text) != parsed.Sql) std::abort();
    if (distinct.size() != parsed.Names.size() || list.Count() != static_cast<int>(distinct.size())) {
      std::abort();
    }
  } catch (const SaException&) {
    if (distinct.size() == parsed.Names.size()) std::abort();
  }
  return 0;
}
