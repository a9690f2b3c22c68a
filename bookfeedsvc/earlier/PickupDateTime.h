// The partner's pickup moment in the earlier build: a date "dd/mm/yyyy"
// and a time "hh:mm" in two elements.
#pragma once

#include <string_view>

#include "vcl/DateTime.h"

// The trimmed date, a blank and the trimmed time as one date-time, read
// as "dd/mm/yyyy hh:mm" whatever the process's date and time settings:
// they are set for the reading and put back afterwards, also when it
// fails. Raises EConvertError when the texts form no date and time.
vcl::TDateTime ParsePickupDateTime(std::string_view date, std::string_view time);
