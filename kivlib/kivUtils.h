// Small routines every program uses.
#pragma once

#include <string>
#include <string_view>

#include "vcl/FormatSettings.h"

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

// Writes `text` as the whole content of `path`, without terminator or
// byte-order mark; an empty text leaves an empty file. A new file is made
// 0600 and an existing one narrowed to it, as the files written this way
// (dumps, mail copies) may hold customer data. Readers may go on reading the
// file; a writer holding its lock (as the log holds its file) makes the
// call fail without touching it. False on any failure, which is not logged.
bool StringToFile(std::string_view text, const std::string& path);

// The eight process-wide date and time settings (vcl::FormatSettings()), in
// this order.
struct TDateTimeFmtConsts {
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
};

// The one saved set of them, not a stack: SaveDateFormats copies the
// process settings here and RestoreDateFormats puts them back, so that a
// reader may set its own formats in between. Used by one thread at a time.
extern TDateTimeFmtConsts DateFormats;
void SaveDateFormats();
void RestoreDateFormats();
