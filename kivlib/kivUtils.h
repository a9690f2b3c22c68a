// Small routines every program uses.
#pragma once

#include <string>
#include <string_view>

// True when `s` is not empty and holds only the digits "0" to "9".
bool IsDigits(std::string_view s);

// "Success" or "Failure", as the log lines write an outcome.
inline const char* ResultWord(bool result) { return result ? "Success" : "Failure"; }

// Reads the whole file into `text`. Returns the number of bytes read, -1
// when there is no regular file of that name (as FileExists), 0 when it
// cannot be opened or read. Never raises.
long long FileToString(const std::string& file_name, std::string& text);

// The calling thread's last error as "<system message> (<code>)"; "" when
// the last error is 0. The message is cut to 512 characters and is empty
// when the system has no text for the code.
std::string LastErrorText();
