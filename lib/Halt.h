// Ending the program from deep inside its start-up. A Halt(n) becomes an
// EHalt carrying the exit code; main catches it and returns the code.
#pragma once

#include <exception>

#include "vcl/Exception.h"

VCL_DECLARE_EXCEPTION(EHalt, vcl::Exception,
  explicit EHalt(int exit_code);
  int ExitCode() const { return fExitCode; }

 private:
  int fExitCode = 0;
);

// Raises EHalt(exit_code).
[[noreturn]] void Halt(int exit_code);

// For main's catch around the start-up: an EHalt gives its exit code; any
// other exception is printed to standard error as "Exception <class>:
// <message>" and gives 1.
int StartupFailureExitCode(const std::exception& e);
