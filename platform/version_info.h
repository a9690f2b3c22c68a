// Version resource of the running program.
//
// A program carries its version strings by defining GW_VERSION_RESOURCE once
// in one of its own source files; a program without it has no resource.
// Lookups use the resource paths of the version-resource format:
// "\VarFileInfo\Translation" gives the first language and code page pair,
// "\StringFileInfo\LLLLCCCC\Key" a string value.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct VersionStringEntry {
  const char* key;
  const char* value;
};

struct VersionResource {
  uint16_t language;   // e.g. 0x0409
  uint16_t code_page;  // e.g. 0x04E4
  const VersionStringEntry* strings;  // ends with {nullptr, nullptr}
};

// The running program's resource, or nullptr when it defines none.
const VersionResource* OwnVersionResource();

// Reads a value at `sub_block` of `res` as text. For "\VarFileInfo\Translation"
// the text is the pair as "LLLLCCCC" (upper-case hexadecimal). Returns false
// when the resource or the value is missing.
bool VerQueryValue(const VersionResource* res, const std::string& sub_block,
                   std::string& value);

}  // namespace plat

// Defines the program's version resource. Use at namespace scope, once per
// program: GW_VERSION_RESOURCE(0x0409, 0x04E4, {"FileVersion", "1.0.0.0"}, ...)
#define GW_VERSION_RESOURCE(lang, cp, ...)                                      \
  namespace {                                                                   \
  const ::plat::VersionStringEntry gw_version_strings[] = {__VA_ARGS__,         \
                                                           {nullptr, nullptr}}; \
  }                                                                             \
  extern "C" const ::plat::VersionResource gw_version_resource = {              \
      lang, cp, gw_version_strings}
