/*
 * Throws SaException; a resource text raised without arguments skips formatting, so a percent sign
 * in it stays as written.
 */
#include "sadata/SaException.h"

void RaiseSaError(uint8_t kind, int32_t code, const std::string& message) {
  throw SaException(kind, code, message);
}

void RaiseSaError(uint8_t kind, const TSaResString& text, vcl::FormatArgs args) {
  RaiseSaError(kind, 0, args.size() == 0 ? std::string(text.Text) : vcl::Format(text.Text, args));
}
