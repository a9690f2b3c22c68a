// Exception classes of the run-time. Every exception the system raises
// derives from vcl::Exception, whose ClassName() gives the class name that
// log lines print ("Exception", "ERangeError", ...).
#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The class name as log lines show it.
  virtual const char* ClassName() const { return "Exception"; }
  std::string Message() const { return what(); }
};

// Declares every exception class: `Name` deriving from `Base`, with the
// base's constructors and a ClassName() of "Name", so the class name a log
// prints is always the class's own. A class that carries more than its
// message lists its further members after the base:
//
//   VCL_DECLARE_EXCEPTION(EHalt, vcl::Exception,
//     explicit EHalt(int exit_code);
//     int ExitCode() const { return fExitCode; }
//    private:
//     int fExitCode = 0;
//   );
//
// The base is reached through an alias because a qualified name such as
// vcl::Exception cannot name the constructors to inherit.
#define VCL_DECLARE_EXCEPTION(Name, Base, ...)               \
  class Name : public Base {                                 \
    using BaseException = Base;                              \
                                                             \
   public:                                                   \
    using BaseException::BaseException;                      \
    const char* ClassName() const override { return #Name; } \
    __VA_ARGS__                                              \
  }

VCL_DECLARE_EXCEPTION(ERangeError, Exception);
VCL_DECLARE_EXCEPTION(EConvertError, Exception);
VCL_DECLARE_EXCEPTION(EAbort, Exception);
VCL_DECLARE_EXCEPTION(EOSError, Exception);
VCL_DECLARE_EXCEPTION(EStringListError, Exception);
VCL_DECLARE_EXCEPTION(EInOutError, Exception);
// A broken promise of the calling code; raised by Assert (vcl/Assert.h).
VCL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
// What the registry's readers and writers raise: a value of another type
// than the one asked for, or a store that refuses a read or a write.
VCL_DECLARE_EXCEPTION(ERegistryException, Exception);

// The class name for any exception: ClassName() for ours, "Exception" for
// other standard exceptions.
const char* ExceptionClassName(const std::exception& e);

}  // namespace vcl
