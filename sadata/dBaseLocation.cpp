/*
 * Locates the Sybase client libraries through the registry. A version text leads to an index in
 * the version table, the index to a registry key, and the key's Location value to a path.
 * DmFindClientFolder takes the named generation, or searches when none is recognised, then appends
 * the library sub-folder and raises if the result does not exist.
 */
#include "sadata/dBaseLocation.h"

#include <string>

#include "kivlib/kivLogs.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "vcl/Exception.h"
#include "vcl/FilePaths.h"
#include "vcl/Format.h"

namespace {

struct TDmVersion {
  const char* Text;
  const char* Key;
};

// The position in this table is the version index used everywhere else. It also sets the search
// order: with sa07 and sa09 both installed and no version named, sa07 is taken.
constexpr TDmVersion kVersions[kDmVersionCount] = {
    {"sa05", "Software\\Sybase\\SQL Anywhere\\Sybase SQL Anywhere 5.0"},
    {"sa06", "Software\\Sybase\\Adaptive Server Anywhere\\6.0"},
    {"sa07", "Software\\Sybase\\Adaptive Server Anywhere\\7.0"},
    {"sa08", "Software\\Sybase\\Adaptive Server Anywhere\\8.0"},
    {"sa09", "Software\\Sybase\\Adaptive Server Anywhere\\9.0"},
};

// The client libraries' sub-folder of an installation.
constexpr char kClientSubfolder[] = "win32/";

// The text value "Location" of `key` under `hive`; "" when missing.
std::string ReadLocation(plat::HKEY hive, const char* key) {
  plat::UniqueHkey opened;
  if (plat::RegOpenKeyEx(hive, key, plat::KEY_READ, opened.Put()) != plat::ERROR_SUCCESS) return "";
  std::string value;
  // A failed read counts as a missing value, whatever it left in the string.
  if (plat::RegQueryString(opened.get(), "Location", &value) != plat::ERROR_SUCCESS) value.clear();
  return value;
}

// What was looked at, for the operator: the keys searched in vain, the
// named generation's key when it holds no folder, else the missing folder.
std::string NotFoundReason(const TDmClientFolder& found) {
  // Tested first, because a negative index must not reach the table lookup below.
  if (found.VersionIndex < 0)
    return "no version from sa05 to sa09 has a \"Location\" value naming an existing folder "
           "under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\Software\\Sybase";
  if (found.DllFolder.empty())
    return std::string("no \"Location\" value under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\") +
           kVersions[found.VersionIndex].Key;
  return "the folder \"" + found.DllFolder + "\" does not exist";
}

}  // namespace

const char* DmVersionText(int index) {
  return index >= 0 && index < kDmVersionCount ? kVersions[index].Text : "";
}

// The match is exact: "sa08" gives 3, while "SA08" gives -1, which makes DmFindClientFolder search
// all generations.
int DmVersionIndex(std::string_view text) {
  for (int i = 0; i < kDmVersionCount; ++i) {
    if (text == kVersions[i].Text) return i;
  }
  return -1;
}

std::string DmSqlAnywhereLocation(int index) {
  if (index < 0 || index >= kDmVersionCount) return "";
  std::string location = ReadLocation(plat::HKEY_LOCAL_MACHINE, kVersions[index].Key);
  // The user hive is read only when the machine hive gave nothing. Existence is not checked here,
  // so a machine value naming a missing folder still takes precedence.
  if (location.empty()) location = ReadLocation(plat::HKEY_CURRENT_USER, kVersions[index].Key);
  if (location.empty()) return "";
  return vcl::IncludeTrailingPathDelimiter(vcl::NormalizePath(location));
}

TDmClientFolder DmFindClientFolder(const std::string& version) {
  TDmClientFolder found;
  const int named = DmVersionIndex(version);
  // A recognised name settles the generation even if its folder turns out to be missing; no other
  // one is tried, and the check at the end raises.
  if (named >= 0) {
    found.VersionIndex = named;
    found.DllFolder = DmSqlAnywhereLocation(named);
  } else {
    Log("Sybase version not set. Looking for available versions...");
    for (int i = 0; i < kDmVersionCount; ++i) {
      found.DllFolder = DmSqlAnywhereLocation(i);
      if (!found.DllFolder.empty() && vcl::DirectoryExists(found.DllFolder)) {
        found.VersionIndex = i;
        break;
      }
    }
  }
  // The location already ends in a separator, so the sub-folder is simply appended. An empty one
  // stays empty, which lets NotFoundReason tell a missing value from a missing folder.
  if (!found.DllFolder.empty()) found.DllFolder += kClientSubfolder;
  // After a search in vain DllFolder holds just what the last key gave, so the index is tested as
  // well.
  if (found.VersionIndex < 0 || !vcl::DirectoryExists(found.DllFolder)) {
    const std::string why = ": " + NotFoundReason(found);
    Log(vcl::Format("Sybase Anywhere DLLs not present at \"%s\"", {found.DllFolder}) + why);
    throw vcl::Exception("unable to locate Sybase Anywhere DLLs" + why);
  }
  return found;
}
