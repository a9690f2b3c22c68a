// COM failures as exceptions, for callers that work with exceptions (the
// system's folders): a failed HRESULT raises EOleSysError, or EOleException
// when the failed method left error information. Both belong to the
// run-time's family (vcl/Exception.h), so logs print their class names.
#pragma once

#include <string>

#include "platform/com/com_types.h"
#include "vcl/Exception.h"

namespace plat {

VCL_DECLARE_EXCEPTION(EOleError, vcl::Exception);

// A failed HRESULT. The message is the one given, or when that is empty the
// system's text of the code (ComErrorMessage), or "OLE error XXXXXXXX".
// Without a code, ErrorCode() is E_FAIL.
VCL_DECLARE_EXCEPTION(EOleSysError, EOleError,
  EOleSysError(const std::string& message, HRESULT code);
  HRESULT ErrorCode() const { return error_code_; }
 private:
  HRESULT error_code_ = E_FAIL;
);

// A failed HRESULT with the failed method's error information: its
// description is the message.
VCL_DECLARE_EXCEPTION(EOleException, EOleSysError,
  EOleException(const std::string& message, HRESULT code, const std::string& source,
                const std::string& help_file, DWORD help_context);
  const std::string& Source() const { return source_; }
  const std::string& HelpFile() const { return help_file_; }
  DWORD HelpContext() const { return help_context_; }
 private:
  std::string source_;
  std::string help_file_;
  DWORD help_context_ = 0;
);

// Raises EOleSysError for a failed `hr`; success codes pass.
void OleCheck(HRESULT hr);

// For the result of a call whose method may have left error information
// (any method of the layer's servers): a failed `hr` raises EOleException
// with the thread's error information when there is some with a
// description (taking it from the thread), else EOleSysError.
void SafeCallCheck(HRESULT hr);

}  // namespace plat
