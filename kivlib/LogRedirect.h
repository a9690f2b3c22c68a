// Start-up switches for programs that name their log file only once their
// configuration is read: early lines wait in memory until SetLogFileName.
#pragma once

#include "kivlib/kivLogsDef.h"

// LogFileEnabled false, LogOpenAtStart true, LogBufferWhileClosed true.
void ApplyLogRedirect(TLogSwitches& switches);
