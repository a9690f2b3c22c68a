/*
 * Keeps one file handle from construction to destruction and sends every entry through WriteEntry,
 * which does nothing while the handle is invalid. SOAP texts are masked before they get there;
 * WriteEntry itself masks nothing, so its other callers must not pass card data.
 */
#include "koruclient/core/LogFileu.h"

#include "koruclient/core/StripCardInfo.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "vcl/DateTime.h"

namespace koruclient {

namespace {

constexpr uint32_t kLogFileMode = 0600;

constexpr char kOpenEntry[] =
    "------------------------------Open Log File------------------------------";
constexpr char kCloseEntry[] =
    "------------------------------Closing LogFile---------------------------";

std::string EntryText(std::string_view name, std::string_view text) {
  std::string entry = vcl::FormatDateTime("ddddd tt", vcl::Now());
  entry += ' ';
  entry += name;
  entry += ": \r\n";
  entry += text;
  entry += "\r\n\r\n";
  return entry;
}

}  // namespace

TLogMessage::TLogMessage(const TLogSettings& settings) {
  if (settings.LogWanted()) Open(settings.fLogPath);
}

TLogMessage::~TLogMessage() { WriteEntry("", kCloseEntry); }

void TLogMessage::Open(const std::string& path) {
  fFile = plat::OpenLockedFile(path);
  if (fFile.valid()) {
    WriteEntry("", kOpenEntry);
    return;
  }
  // Read straight after the failed open, before another platform call can replace the error. A
  // file that exists but cannot be opened ends here, with the log off.
  if (plat::GetLastError() != plat::ERROR_FILE_NOT_FOUND) return;
  // A new file is made exclusively, so a file that turned up meanwhile is
  // never emptied; then it is opened like an existing one.
  plat::CreateNewFile(path, kLogFileMode);
  fFile = plat::OpenLockedFile(path);
}

bool TLogMessage::IsOpen() const { return fFile.valid(); }

void TLogMessage::WriteEntry(std::string_view name, std::string_view text) {
  if (!fFile.valid()) return;
  try {
    const std::string entry = EntryText(name, text);
    // The text and its time are made before the lock is taken, which keeps the wait short but
    // means entries from two threads can land slightly out of time order.
    vcl::MutexLock hold(fLock);
    plat::WriteAll(fFile, entry);
  } catch (const std::exception&) {
    // The log never stops an operation.
  }
}

void TLogMessage::LogSoapRequest(std::string_view operation, std::string_view request) {
  if (fFile.valid()) WriteEntry(operation, StripCardInfo(request));
}

void TLogMessage::LogSoapResponse(std::string_view operation, std::string_view answer) {
  if (fFile.valid()) WriteEntry(operation, StripCardInfo(answer));
}

}  // namespace koruclient
