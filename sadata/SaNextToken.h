// Splitting SQL-like lists (order lists, key lists) at a separator that
// stands outside quotes and parentheses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads from `position` up to the next `separator` that stands outside
// quotes and parentheses, or to the end, and returns what it read, trimmed.
// A double or single quote opens a group that the same character closes
// (nothing inside it counts); "(" opens a group that ")" closes; groups
// nest. Without `strict` the position moves past the separator; with it the
// position stays on the separator, and a token that did not end at a
// separator is returned empty. At the end the position is text.size().
std::string NextToken(std::string_view text, char separator, size_t& position, bool strict = false);
