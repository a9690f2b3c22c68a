// Values put between quotes: the one routine for each target that takes a
// value inside quotes, so that whatever the value holds it reads back as
// written and never ends its literal early. Every statement that puts a
// value into SQL text or a connection string goes through these.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

// `value` as a string literal of SQL: enclosed in single quotes, every
// single quote inside doubled ("O'Brien" gives 'O''Brien'). Every other byte,
// line ends included, stays as it is.
std::string QuotedStr(std::string_view value);

// `value` enclosed in `quote`, every `quote` inside doubled: QuotedStr for
// another quote character.
std::string AnsiQuotedStr(std::string_view value, char quote);

// `value` as the value of a connection-string item ("key=value;..."):
// unchanged, or enclosed in double quotes with inner double quotes doubled
// when it holds ";", a quote, or blanks at either end, so that it reads
// back as written and never adds an item.
std::string QuoteConnectValue(std::string_view value);

}  // namespace vcl
