// Splitting a command line into arguments by the rules Windows programs use.
//
// The service manager registers one command-line string per service (the
// program path in double quotes, then its parameters) and splits it when it
// starts the service, the way the program would see it on Windows.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Splits `command_line` into arguments:
// - Arguments are separated by runs of blanks and tabs outside double quotes.
// - The first argument (the program) takes backslashes literally; double
//   quotes in it only switch blanks between separating and literal, so
//   "C:\dir\" stays C:\dir\ .
// - In the other arguments, 2n backslashes followed by a double quote give n
//   backslashes and the quote opens or closes a quoted part; 2n+1
//   backslashes followed by a double quote give n backslashes and a literal
//   quote; backslashes not followed by a quote are literal.
// - Inside a quoted part, "" gives one literal quote and the part goes on.
// - A quoted part may be empty: "" alone is an empty argument.
// A command line of nothing but blanks gives no arguments.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// Quotes one argument (not the program) so that SplitCommandLine gives it
// back unchanged: returned as it is when it is not empty and holds no blank,
// tab or double quote; otherwise enclosed in double quotes, with inner quotes
// and the backslashes before them escaped.
std::string QuoteCommandLineArgument(const std::string& arg);

}  // namespace plat
