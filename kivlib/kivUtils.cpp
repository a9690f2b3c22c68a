/*
 * Wraps platform calls for files and error texts, and keeps one saved copy of the process date
 * settings. Reading a file and describing an error both rest on the calling thread's last error,
 * so a failed read puts back the value it found. A restore must follow a save: before the first
 * one the global set holds its defaults, with empty format strings, and these would overwrite the
 * process settings.
 */
#include "kivlib/kivUtils.h"

#include "platform/files.h"
#include "platform/last_error.h"
#include "vcl/Format.h"

// A sign, blank or point also makes it false: "-5" and "1.0" both fail.
bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

long long FileToString(const std::string& file_name, std::string& text) {
  try {
    std::string content;
    const uint32_t saved = plat::GetLastError();
    if (!plat::ReadFile(file_name, &content)) {
      // A folder or a device in the file's place is no file (ReadFile
      // never reads one).
      const uint32_t error = plat::GetLastError();
      // Put back only after the read's own error has been taken, as this call overwrites it.
      plat::SetLastError(saved);
      return error == plat::ERROR_FILE_NOT_FOUND || error == plat::ERROR_PATH_NOT_FOUND ? -1 : 0;
    }
    // Reached only after a successful read, so a failed one leaves the caller's `text` as it was.
    // An empty file also returns 0, but empties `text`.
    text = std::move(content);
    return static_cast<long long>(text.size());
  } catch (...) {
    return 0;
  }
}

std::string LastErrorText() {
  const uint32_t code = plat::GetLastError();
  if (code == 0) return std::string();
  std::string message = plat::SystemErrorMessage(code);
  if (message.size() > 512) message.resize(512);
  return vcl::Format("%s (%d)", {message, static_cast<long long>(code)});
}

bool StringToFile(std::string_view text, const std::string& path) {
  return plat::WriteFile(path, text, 0600, plat::FileWrite::kInPlaceLocked);
}

TDateTimeFmtConsts DateFormats;

void SaveDateFormats() {
  const vcl::TFormatSettings& settings = vcl::FormatSettings();
  DateFormats.DateSeparator = settings.DateSeparator;
  DateFormats.ShortDateFormat = settings.ShortDateFormat;
  DateFormats.LongDateFormat = settings.LongDateFormat;
  DateFormats.TimeSeparator = settings.TimeSeparator;
  DateFormats.TimeAMString = settings.TimeAMString;
  DateFormats.TimePMString = settings.TimePMString;
  DateFormats.ShortTimeFormat = settings.ShortTimeFormat;
  DateFormats.LongTimeFormat = settings.LongTimeFormat;
}

void RestoreDateFormats() {
  vcl::TFormatSettings& settings = vcl::FormatSettings();
  settings.DateSeparator = DateFormats.DateSeparator;
  settings.ShortDateFormat = DateFormats.ShortDateFormat;
  settings.LongDateFormat = DateFormats.LongDateFormat;
  settings.TimeSeparator = DateFormats.TimeSeparator;
  settings.TimeAMString = DateFormats.TimeAMString;
  settings.TimePMString = DateFormats.TimePMString;
  settings.ShortTimeFormat = DateFormats.ShortTimeFormat;
  settings.LongTimeFormat = DateFormats.LongTimeFormat;
}
