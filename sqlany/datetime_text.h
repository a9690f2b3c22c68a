// The client library's date-time structure (type 390) and the texts the
// engine keeps dates and times in.
#pragma once

#include <cstddef>
#include <string_view>

#include "sqlany/sqlca.h"

namespace sqlany::client {

// "YYYY-MM-DD[ HH:MM[:SS[.ffffff]]]" ("T" may stand for the blank), or
// "HH:MM[:SS[.f]]" alone on 1900-01-01; digits past the sixth of the
// fraction are cut, and what follows a complete time is ignored. false for
// any other text and for a month, day, hour, minute or second out of range.
// The day of the week and of the year are those of the day the calendar
// reaches (February 30 is March 2). *dt is written only when the text is
// read.
bool ParseDateTime(std::string_view text, SQLANY_DATETIME* dt);

// "YYYY-MM-DD HH:MM:SS.mmm" into buffer, which holds kDateTimeTextMax
// bytes; returns the length written.
inline constexpr size_t kDateTimeTextMax = 48;
size_t FormatDateTime(const SQLANY_DATETIME& dt, char* buffer);

}  // namespace sqlany::client
