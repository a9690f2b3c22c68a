// Ending the program from deep inside its start-up. A Halt(n) becomes an
// EHalt carrying the exit code; main catches it and returns the code.
#pragma once

#include <exception>
#include <string>

#include "vcl/Exception.h"

VCL_DECLARE_EXCEPTION(EHalt, vcl::Exception,
  // `reason`, when not empty, is what the operator is told.
  explicit EHalt(int exit_code, std::string reason = {});
  int ExitCode() const { return fExitCode; }
  const std::string& Reason() const { return fReason; }

 private:
  int fExitCode = 0;
  std::string fReason;
);

// Raises EHalt(exit_code, reason).
[[noreturn]] void Halt(int exit_code, std::string reason = {});

// For main's catch around the start-up. An EHalt gives its exit code, and
// its reason, when it has one, is printed to standard error; any other
// exception is printed there as "Exception <class>: <message>" and gives 1.
// The lines logged so far then go to the log file: a program that had not
// named its file yet (its options did not load) writes them to the log's
// default file, the program's path with ".log", so that a service, whose
// standard error goes nowhere, leaves its reason there.
int StartupFailureExitCode(const std::exception& e);
