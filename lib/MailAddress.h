// Checks for what goes into a mail header or an SMTP envelope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True for an address that can go into a header and an envelope as it
// stands: not empty, and no CR, LF, "<", ">", blank or other control
// character.
bool IsSafeMailAddress(std::string_view address);

// The value with every CR and LF removed, so that it stays one header line.
std::string HeaderValue(std::string_view value);

// The items of a comma-separated address list, each trimmed; empty items
// are dropped.
std::vector<std::string> SplitAddressList(std::string_view list);
