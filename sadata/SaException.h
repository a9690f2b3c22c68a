// SaException: the exception of the data access components. Besides its
// message it carries what went wrong (ErrorKind) and, for a database error,
// the SQL code the database reported (ErrorCode).
#pragma once

#include <cstdint>
#include <string>

#include "sadata/SaConsts.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

// ErrorKind values.
inline constexpr uint8_t kSaDatabaseError = 0;  // the database reported an error
inline constexpr uint8_t kSaUsageError = 1;     // used wrongly, or cannot start
inline constexpr uint8_t kSaValueError = 2;     // a value cannot be converted, or the bridge refused a call

VCL_DECLARE_EXCEPTION(SaException, vcl::Exception,
  SaException(uint8_t error_kind, int32_t error_code, const std::string& message)
      : BaseException(message), fErrorKind(error_kind), fErrorCode(error_code) {}
  uint8_t ErrorKind() const { return fErrorKind; }
  // The SQL code for a database error, else 0.
  int32_t ErrorCode() const { return fErrorCode; }

 private:
  uint8_t fErrorKind = 0;
  int32_t fErrorCode = 0;
);

[[noreturn]] void RaiseSaError(uint8_t kind, int32_t code, const std::string& message);
// The text of `text` formatted with `args`, raised with code 0.
[[noreturn]] void RaiseSaError(uint8_t kind, const TSaResString& text, vcl::FormatArgs args = {});
