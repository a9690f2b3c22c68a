// Switches that decide when the process log opens its file and what happens
// to lines written while no file is open.
#pragma once

struct TLogSwitches {
  // The log file may be opened; SetLogFileName sets it to true again.
  bool LogFileEnabled = true;
  // The log's start opens the file.
  bool LogOpenAtStart = true;
  // Lines written while no file is open go to a memory buffer (else they
  // are dropped).
  bool LogBufferWhileClosed = false;
};
