#include "lib/Halt.h"

#include <cstdio>
#include <string>

EHalt::EHalt(int exit_code)
    : vcl::Exception("Program halted with exit code " + std::to_string(exit_code)),
      fExitCode(exit_code) {}

void Halt(int exit_code) { throw EHalt(exit_code); }

int StartupFailureExitCode(const std::exception& e) {
  if (const EHalt* halt = dynamic_cast<const EHalt*>(&e)) return halt->ExitCode();
  std::fprintf(stderr, "Exception %s: %s\n", vcl::ExceptionClassName(e), e.what());
  return 1;
}
