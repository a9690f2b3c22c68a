// Packed decimals (type 484): sqllen is precision + 256 * scale, the value
// takes precision / 2 + 1 bytes, one digit a nibble, with an even precision
// a leading 0 nibble, and the sign in the last nibble (12 positive, 13
// negative).
#pragma once

#include <string>

#include "sqlany/sqlca.h"
#include "sqlany/engine/status.h"
#include "sqlany/engine/value.h"

namespace sqlany::client {

// Writes v into var. A real is rounded to the scale (as printf's "%.*f"
// rounds); a text (a decimal text, decimal_number.h) or an integer is cut
// after the scale's digits. -157 for a value that is no number or a
// precision below 1 or under the scale, -158 when the integer digits do
// not fit.
Status WriteDecimal(const ValueView& v, SQLVAR* var);
// The same, false with the failure in *error: for a fetch, which builds no
// outcome for the values that succeed.
bool PutDecimal(const ValueView& v, SQLVAR* var, Status* error);

// The value of var as text ("-12.50"), in *out. -157 for a precision below
// 1, a scale above the precision, or a digit nibble above 9.
Status ReadDecimal(const SQLVAR& var, std::string* out);

}  // namespace sqlany::client
