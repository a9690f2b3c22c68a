/*
 * Turns failed HRESULTs into exceptions. OleCheck looks at the code alone, while SafeCallCheck
 * first takes the thread's error information and uses it if it has a description.
 */
#include "platform/com/com_errors.h"

#include <cstdio>

#include "platform/com/com_error_info.h"
#include "platform/com/com_ptr.h"

namespace plat {

namespace {

std::string MessageFor(const std::string& message, HRESULT code) {
  if (!message.empty()) return message;
  std::string text = ComErrorMessage(code);
  if (!text.empty()) return text;
  char fallback[32];
  // HRESULT is signed, hence the cast for %X. A code of 0x80040999 without system text gives "OLE
  // error 80040999", 18 characters and well within the buffer.
  std::snprintf(fallback, sizeof fallback, "OLE error %08X", static_cast<uint32_t>(code));
  return fallback;
}

}  // namespace

EOleSysError::EOleSysError(const std::string& message, HRESULT code)
    : BaseException(MessageFor(message, code)), error_code_(code) {}

EOleException::EOleException(const std::string& message, HRESULT code, const std::string& source,
                             const std::string& help_file, DWORD help_context)
    : BaseException(message, code), source_(source), help_file_(help_file), help_context_(help_context) {}

void OleCheck(HRESULT hr) {
  if (FAILED(hr)) throw EOleSysError("", hr);
}

void SafeCallCheck(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  ComPtr<IErrorInfo> info;
  // This removes the information from the thread even when its description proves empty and the
  // plain EOleSysError is raised below.
  if (GetErrorInfo(0, info.Put()) == S_OK && info) {
    ComBstr description, source, help_file;
    DWORD help_context = 0;
    info->GetDescription(description.Out());
    info->GetSource(source.Out());
    info->GetHelpFile(help_file.Out());
    info->GetHelpContext(&help_context);
    if (description.Length() > 0) {
      throw EOleException(description.Utf8(), hr, source.Utf8(), help_file.Utf8(), help_context);
    }
  }
  throw EOleSysError("", hr);
}

}  // namespace plat
