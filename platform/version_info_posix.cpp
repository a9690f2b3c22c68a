/*
 * Looks up version strings in a table linked into the program. VerQueryValue builds the answer to
 * the translation path from the two numbers; for a string path it checks the language and code
 * page, then scans the entries up to the null key.
 */
#include "platform/version_info.h"

#include <cstdio>

#include "vcl/StrConv.h"

// A program that defines GW_VERSION_RESOURCE provides this symbol; the weak
// reference stays null otherwise.
extern "C" const plat::VersionResource gw_version_resource __attribute__((weak));

namespace plat {

const VersionResource* OwnVersionResource() { return &gw_version_resource; }

namespace {
std::string PairText(const VersionResource* res) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%04X%04X", res->language, res->code_page);
  return buf;
}
}  // namespace

bool VerQueryValue(const VersionResource* res, const std::string& sub_block,
                   std::string& value) {
  if (!res) return false;
  if (vcl::SameText(sub_block, "\\VarFileInfo\\Translation")) {
    value = PairText(res);
    return true;
  }
  // For 0x0409 and 0x04E4 this is \StringFileInfo\040904E4\, so a path with another pair finds
  // nothing.
  const std::string prefix = "\\StringFileInfo\\" + PairText(res) + "\\";
  if (sub_block.size() <= prefix.size() ||
      !vcl::SameText(std::string_view(sub_block).substr(0, prefix.size()), prefix))
    return false;
  const std::string key = sub_block.substr(prefix.size());
  for (const VersionStringEntry* e = res->strings; e && e->key; ++e) {
    if (vcl::SameText(e->key, key)) {
      // A null value counts as found and reads as empty text.
      value = e->value ? e->value : "";
      return true;
    }
  }
  return false;
}

}  // namespace plat
