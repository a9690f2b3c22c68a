// How the layer reports a failure: an EOleException (platform/com/com_errors.h)
// whose message is the provider's text and whose source is the provider,
// "ASAProv.80", as a caller of the real components would catch it.
#pragma once

#include <string>

#include "platform/com/com_errors.h"
#include "sqlany/engine/status.h"

namespace ado {

inline constexpr const char* kProvider = "ASAProv.80";

// The codes the layer raises with.
inline constexpr plat::HRESULT kErrorsInCommand = static_cast<plat::HRESULT>(0x80040E14u);  // the database refused a statement
inline constexpr plat::HRESULT kAuthFailed = static_cast<plat::HRESULT>(0x80040E4Du);       // user or password wrong
inline constexpr plat::HRESULT kBadConnectionString = static_cast<plat::HRESULT>(0x80040E73u);
inline constexpr plat::HRESULT kCannotConvert = static_cast<plat::HRESULT>(0x80040E07u);    // a value or parameter of the wrong kind
inline constexpr plat::HRESULT kProviderNotFound = static_cast<plat::HRESULT>(0x800A0E7Au);
inline constexpr plat::HRESULT kObjectClosed = static_cast<plat::HRESULT>(0x800A0E78u);     // not connected
inline constexpr plat::HRESULT kObjectOpen = static_cast<plat::HRESULT>(0x800A0E79u);       // connected already
inline constexpr plat::HRESULT kNoTransaction = static_cast<plat::HRESULT>(0x8004D00Eu);
inline constexpr plat::HRESULT kNestedTransaction = static_cast<plat::HRESULT>(0x8004D013u);

[[noreturn]] void RaiseProviderError(plat::HRESULT code, const std::string& text);

// The engine's failure `status` (its text as it stands): kAuthFailed for a
// refused login, kBadConnectionString for a connection string the engine
// cannot read, else `code`.
[[noreturn]] void RaiseEngineError(const sqlany::Status& status, plat::HRESULT code);

}  // namespace ado
