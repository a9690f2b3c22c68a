// The client log: the library's own optional text file, apart from the log
// of the program that loads the library. One TLogMessage serves the whole
// process; the transaction object writes its progress lines to it and every
// SOAP call its request and answer, masked.
//
// Entry: local date and time (short date format, a blank, long time
// format), a blank, the entry's name, ": ", CR LF, the text, CR LF, CR LF;
// written as one piece at the end of the file.
//
// Threads: every member may be called from any thread. Entries are
// serialised by a lock, so entries written at the same moment from several
// apartments never mix; a second process is kept out by the file's lock.
#pragma once

#include <string>
#include <string_view>

#include "koruclient/core/KoruRegistry.h"
#include "platform/unique_fd.h"
#include "vcl/Mutex.h"

namespace koruclient {

class TLogMessage {
 public:
  // Opens the log when the settings want it (LoggingLevel above 0 and a
  // LogPath): an existing file is opened, other writers denied, and gets the
  // "Open Log File" entry; a missing one is created with mode 0600 and
  // opened without that entry. A file held by another process, or any other
  // failure, leaves the log off; nothing is reported.
  explicit TLogMessage(const TLogSettings& settings);
  // Writes the "Closing LogFile" entry when the log is on.
  ~TLogMessage();
  TLogMessage(const TLogMessage&) = delete;
  TLogMessage& operator=(const TLogMessage&) = delete;

  bool IsOpen() const;

  // Writes one entry when the log is on; a failed write is ignored.
  void WriteEntry(std::string_view name, std::string_view text);

  // Before a request is sent: an entry named for the operation with the
  // request masked by StripCardInfo.
  void LogSoapRequest(std::string_view operation, std::string_view request);

  // After an answer came (empty when none did): an entry named for the
  // operation with the answer, masked like a request.
  void LogSoapResponse(std::string_view operation, std::string_view answer);

 private:
  void Open(const std::string& path);

  // Set by the constructor and cleared by the destructor only; the file's
  // writes are serialised by fLock.
  plat::UniqueFd fFile;
  vcl::Mutex fLock;
};

}  // namespace koruclient
