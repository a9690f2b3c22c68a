// EDatabaseError: the exception of datasets and fields, and the routine
// that raises it with the component's name in front of the message
// ("saQuery: Field 'X' not found").
#pragma once

#include <string>
#include <string_view>

#include "vcl/Exception.h"

namespace vcl {

VCL_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Raises EDatabaseError with `message`, prefixed by "<component>: " when
// the component has a name.
[[noreturn]] void DatabaseError(std::string_view message, std::string_view component = {});

}  // namespace vcl
