/*
 * Turns failures into exceptions: both functions end in one throw, and a refused login or
 * unreadable connection string overrides the caller's code.
 */
#include "ado/provider_error.h"

namespace ado {

void RaiseProviderError(plat::HRESULT code, const std::string& text) {
  throw plat::EOleException(text, code, kProvider, "", 0);
}

void RaiseEngineError(const sqlany::Status& status, plat::HRESULT code) {
  if (status.code == sqlany::sqlcode::kBadLogin) code = kAuthFailed;
  if (status.code == sqlany::sqlcode::kParseError) code = kBadConnectionString;
  RaiseProviderError(code, status.text);
}

}  // namespace ado
