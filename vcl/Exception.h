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

// Declares an exception class `Name` deriving from `Base` whose ClassName()
// is "Name".
#define VCL_DECLARE_EXCEPTION(Name, Base)                            \
  class Name : public Base {                                         \
   public:                                                           \
    using Base::Base;                                                \
    const char* ClassName() const override { return #Name; }         \
  }

VCL_DECLARE_EXCEPTION(ERangeError, Exception);
VCL_DECLARE_EXCEPTION(EConvertError, Exception);
VCL_DECLARE_EXCEPTION(EAbort, Exception);
VCL_DECLARE_EXCEPTION(EOSError, Exception);
VCL_DECLARE_EXCEPTION(EStringListError, Exception);
VCL_DECLARE_EXCEPTION(EInOutError, Exception);

// The class name for any exception: ClassName() for ours, "Exception" for
// other standard exceptions.
const char* ExceptionClassName(const std::exception& e);

}  // namespace vcl
