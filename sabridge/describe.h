// Adjusting described types to the forms the data components fetch.
#pragma once

#include "sqlany/sqlca.h"

namespace sabridge {

// For each described variable: keeps the described type (nullable bit
// included) in its name length field, then fetches dates and times as the
// 14-byte structure, long values directly up to 32764 bytes, and fixed
// characters as strings when the database does not pad with blanks.
void fix_described_types(SQLDA* da, bool no_blank_padding);

}  // namespace sabridge
