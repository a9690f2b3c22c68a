// Command-line handling of a service program: "-i" installs the service,
// "-u" removes it, "-h" or "/?" shows the usage; anything else runs it.
#pragma once

#include <string>

// True when the program is to run as a service. Reads only the first
// argument (exact, case-sensitive).
bool ParseCommandLine();

// After ParseCommandLine: 1 when "-i" or "-u" failed, so that scripts can
// tell, else 0.
int CommandLineExitCode();

// Creates (true) or deletes (false) the service SvcName. A service already
// marked for deletion is asked to stop instead, and given a second, then two
// more at a time while it stops, on the message clock (tests replace it).
bool InstallService(bool install);

// Writes SvcUsage and a line end to standard output.
void ShowUsage();

// The command registered for the service: the program path in double
// quotes, then a blank and SvcParams when it is not empty.
std::string ServiceCommandLine();
