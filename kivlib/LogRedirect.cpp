/*
 * Overwrites three switches in the caller's record and touches nothing else.
 */
#include "kivlib/LogRedirect.h"

void ApplyLogRedirect(TLogSwitches& switches) {
  switches.LogFileEnabled = false;
  switches.LogOpenAtStart = true;
  switches.LogBufferWhileClosed = true;
}
