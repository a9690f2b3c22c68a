// Where the data module finds the installed client software of the
// database server generations it knows, from the registry value
// "Location" of each generation.
//
// On this platform the client libraries of an installation (libdblib8.so)
// live in its "win32/" sub-folder, the sub-folder the bridge library reads
// below the 8.0 "Location" too, so one installation serves both; every
// folder text ends with "/", and a "\" in a registry value is read as "/",
// as in every path option. The connection component loads the bridge
// library (libsabridge80.so for sa08) by its bare name first, which finds
// the one installed beside the program (the programs' RUNPATH is $ORIGIN),
// and from this folder only when that fails; the bridge is then told this
// folder and loads the client library from it.
#pragma once

#include <string>
#include <string_view>

// The generations, in the order of TSaVersion (sa50 to sa90).
inline constexpr int kDmVersionCount = 5;

// "sa05" to "sa09" for 0 to 4; "" for other indexes.
const char* DmVersionText(int index);
// The index of a version text (exact, case-sensitive), or -1.
int DmVersionIndex(std::string_view text);

// The generation's "Location" under HKEY_LOCAL_MACHINE, else (key or value
// missing, or empty) under HKEY_CURRENT_USER, both opened read-only; "/"
// appended. "" when neither holds one, and for an index outside 0 to 4.
std::string DmSqlAnywhereLocation(int index);

struct TDmClientFolder {
  int VersionIndex = -1;
  std::string DllFolder;  // the client library's folder, ending in "win32/"
};

// The generation to use and its client folder: the one `version` names
// ("sa05" to "sa09"), else the first installed one from sa05 on, whose
// location is an existing folder, logging "Sybase version not set. Looking
// for available versions..." first. When no generation was found or its
// "win32/" folder does not exist, logs "Sybase Anywhere DLLs not present at
// "<folder>"" and raises Exception "unable to locate Sybase Anywhere DLLs",
// both followed by ": " and what was looked at: the missing folder, or the
// registry key that holds no "Location".
TDmClientFolder DmFindClientFolder(const std::string& version);
