// The failures of moving a value into or out of a host variable.
#pragma once

#include <string>

#include "sqlany/engine/status.h"
#include "sqlany/engine/value.h"

namespace sqlany::client {

// -157: the value cannot become the host variable's type.
inline Status ConversionError(const ValueView& v, int type) {
  return Status::Error(sqlcode::kConversionError,
                       "Cannot convert '" + v.AsText() + "' to SQL type " + std::to_string(type));
}

// -158: the value does not fit the host variable's type.
inline Status OutOfRange(const ValueView& v) {
  return Status::Error(sqlcode::kValueOutOfRange,
                       "Value " + v.AsText() + " out of range for destination");
}

}  // namespace sqlany::client
