// The running program's path, command-line arguments and process id.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Records the arguments of main(); call once at the top of main.
void SetProcessArgs(int argc, char** argv);

// Number of arguments after the program name.
int ParamCount();
// Argument `index` (1-based); index 0 is ProgramPath(); "" when out of range.
std::string ParamStr(int index);

// Absolute path of the running program (/proc/self/exe), unless
// SetProgramPath replaced it.
std::string ProgramPath();
// Replaces the program path that ProgramPath() reports; "" restores the
// real one. For tests that stand a program in another folder.
void SetProgramPath(const std::string& path);

// The id of the running process, as the service manager and other
// processes see it.
uint32_t GetCurrentProcessId();

}  // namespace plat
