// Checks for what goes into a mail header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The header check: true for a bare address that can stand as an item of
// an address-list header (To:) as it is: not empty, and no CR, LF, "<",
// ">", blank or other control character, so it can neither break the
// header line nor turn into a display name. Such an address passes the
// SMTP client's envelope check as well.
bool IsSafeHeaderAddress(std::string_view address);

// The value with every CR and LF removed, so that it stays one header line.
std::string HeaderValue(std::string_view value);

// The items of a comma-separated address list, each trimmed; empty items
// are dropped.
std::vector<std::string> SplitAddressList(std::string_view list);
