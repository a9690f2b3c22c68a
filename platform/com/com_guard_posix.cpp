/*
 * Stores a failure's texts for the thread and answers with a failure code even when given a
 * success code.
 */
#include "platform/com/com_guard.h"

namespace plat {

HRESULT ReportComFailure(HRESULT code, const IID& iid, std::string_view source, std::string_view description,
                         std::string_view help_file, DWORD help_context) noexcept {
  SetErrorInfoText(iid, source, description, help_file, help_context);
  return FAILED(code) ? code : E_UNEXPECTED;
}

}  // namespace plat
