/*
 * Holds the program's identity, registry paths and service settings as globals that the service
 * code reads. BuildRegPaths derives the paths from RegInfo, and ReadFileVersion fills
 * FileVersionInfo from the program's own version resource. The paths are a snapshot: call
 * BuildRegPaths again after changing RegInfo.
 */
#include "kivlib/kivAppConsts.h"

#include "platform/service_manager.h"
#include "platform/version_info.h"

TRegInfo RegInfo;
std::string RegCompanyPath;
std::string RegProjectPath;
std::string RegProgramPath;
std::string RegSettingsPath;
TCurrFileVersion FileVersionInfo;

std::string SvcName;
std::string SvcDisplayName;
std::string SvcDescription;
std::string SvcUsage = "-i - install service, -u - uninstall service";
// A service installed with this default starts only on request, unless the program sets another
// type before "-i" is handled.
uint32_t SvcStartType = plat::SERVICE_DEMAND_START;
std::string SvcParams;

namespace {
// Drops one backslash of a pair and searches again from the start, so a run of any length shrinks
// to one.
std::string SingleBackslashes(std::string path) {
  std::string::size_type pos;
  while ((pos = path.find("\\\\")) != std::string::npos) path.erase(pos, 1);
  return path;
}
}  // namespace

void BuildRegPaths() {
  // Each level extends the one before. An empty part leaves a double backslash that is then
  // reduced: Company "C" with an empty Project gives "\Software\C\" for both paths.
  const std::string company = "\\Software\\" + RegInfo.Company + "\\";
  const std::string project = company + RegInfo.Project + "\\";
  const std::string program = project + RegInfo.Program + "\\";
  const std::string settings = program + RegInfo.Settings + "\\";
  RegCompanyPath = SingleBackslashes(company);
  RegProjectPath = SingleBackslashes(project);
  RegProgramPath = SingleBackslashes(program);
  RegSettingsPath = SingleBackslashes(settings);
}

void ReadFileVersion() {
  // Starts from a fresh record, so the early return below leaves no values of a previous read.
  FileVersionInfo = TCurrFileVersion();
  const plat::VersionResource* res = plat::OwnVersionResource();
  std::string pair;
  if (!plat::VerQueryValue(res, "\\VarFileInfo\\Translation", pair)) return;
  const std::string base = "\\StringFileInfo\\" + pair + "\\";
  struct Slot {
    const char* fKey;
    std::string* fTarget;
  } slots[] = {
      {"CompanyName", &FileVersionInfo.CompanyName},
      {"FileDescription", &FileVersionInfo.FileDescription},
      {"FileVersion", &FileVersionInfo.FileVersion},
      {"InternalName", &FileVersionInfo.InternalName},
      {"LegalCopyright", &FileVersionInfo.LegalCopyright},
      {"OriginalFilename", &FileVersionInfo.OriginalFilename},
      {"ProductName", &FileVersionInfo.ProductName},
      {"ProductVersion", &FileVersionInfo.ProductVersion},
  };
  for (const Slot& slot : slots) {
    // A missing key empties its own field, and the remaining keys are still read.
    if (!plat::VerQueryValue(res, base + slot.fKey, *slot.fTarget)) slot.fTarget->clear();
  }
}
