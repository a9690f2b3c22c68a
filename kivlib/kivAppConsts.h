// The program's registry names, its service identity and its version texts.
#pragma once

#include <cstdint>
#include <string>

struct TRegInfo {
  std::string Company = "Tollundia";
  std::string Project = "Custom Project";
  std::string Program = "Util 1";
  std::string Settings = "Form settings";
};

// The eight standard strings of the program's version resource; empty when
// the resource lacks them.
struct TCurrFileVersion {
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyright;
  std::string OriginalFilename;
  std::string ProductName;
  std::string ProductVersion;
};

extern TRegInfo RegInfo;
extern std::string RegCompanyPath;
extern std::string RegProjectPath;
extern std::string RegProgramPath;
extern std::string RegSettingsPath;
extern TCurrFileVersion FileVersionInfo;

// Service identity, filled by each program's set-up on the main thread
// before RunService; the service host's threads only read it afterwards.
extern std::string SvcName;
extern std::string SvcDisplayName;
extern std::string SvcDescription;
extern std::string SvcUsage;
extern uint32_t SvcStartType;
extern std::string SvcParams;

// Builds the four registry paths from RegInfo: "\Software\<Company>\",
// then Project, Program and Settings each followed by "\", with every
// doubled backslash made single.
void BuildRegPaths();

// Fills FileVersionInfo from the running program's version resource.
void ReadFileVersion();
