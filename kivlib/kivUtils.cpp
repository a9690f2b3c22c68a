#include "kivlib/kivUtils.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/last_error.h"
#include "vcl/Format.h"

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

long long FileToString(const std::string& file_name, std::string& text) {
  try {
    struct stat st;
    if (stat(file_name.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? -1 : 0;
    // A folder or a device in the file's place is no file; reading a fifo
    // could block for ever.
    if (!S_ISREG(st.st_mode)) return -1;
    std::ifstream in(file_name, std::ios::binary);
    if (!in) return 0;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return 0;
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
