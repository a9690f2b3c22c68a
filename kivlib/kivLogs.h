// The process log: one text file per process, written line by line, with a
// level filter, an indentation that shows the nesting of steps, and listeners
// that see every written line.
//
// Line: local time "yyyy-mm-dd hh:nn:ss", " - ", one TAB per indent step,
// the message, CR LF. Listeners get the line without CR LF, before it is
// written. All operations of one TLog are serialised by one re-entrant lock,
// so a listener may log again.
//
// Outside data (values of the web site, a partner or the database, and the
// texts of exceptions, which may carry such values) goes into a message
// through OutsideData:
//
//   LogFmt("Setting %s = \"%s\"", {OutsideData(name), OutsideData(value)});
//
// The log writes such a value with its control characters other than TAB
// as visible escapes, so it can never start a line of its own, and hands
// listeners the line twice: as written, and as the system's own text with
// each value left out, which is what a listener that routes lines by their
// words must test. LogException and LogExceptionFmt mark the exception's
// text by themselves.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "kivlib/kivLogsDef.h"
#include "platform/unique_fd.h"
#include "vcl/Format.h"
#include "vcl/Mutex.h"

// A listener: `line` is the line as written, without CR LF; `own` is the
// same line with each piece of outside data in it replaced by
// kOutsidePlaceholder (the very same string when the line holds none).
using TLogProc = void (*)(const std::string& line, const std::string& own);

// Stands for one piece of outside data in the `own` text of a line.
inline constexpr char kOutsidePlaceholder = '\x1A';

// `value` marked as outside data, for a log message only (anywhere else
// the marks would show). The log writes it with CR as "\r", LF as "\n",
// every other byte below 0x20 but TAB, and 0x7F, as "\xHH"; all other bytes
// stay as they are. The marks are two bytes that such a value never holds,
// so a value cannot forge them; Format widths count them, so pad a value
// before marking it.
std::string OutsideData(std::string_view value);

class TLog {
 public:
  // Cap of the memory buffer; beyond it lines are dropped, with one marker.
  static constexpr size_t kMaxBufferedBytes = 4 * 1024 * 1024;

  TLog();
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  // Set by the program's start-up on the main thread before other threads
  // log; SetLogFileName also sets LogFileEnabled, under the log's lock.
  // Every line reads the switches under that lock.
  TLogSwitches Switches;
  // Bit n switches level n on; 63 (levels 0 to 5) at start. Written by Start
  // (under the log's lock) and by the program's start-up on the main thread
  // before other threads log; every line reads it under the lock.
  uint8_t LogLevels = 63;

  // Log start: file name from the program path with ".log", opens the file
  // when LogOpenAtStart, then "", "Starting... ", "".
  void Start(const std::string& program_path);
  // Log end: "", "Exiting...", "", then closes the file and forgets the
  // listeners, the buffer, the file name and the indent (steps a program
  // left open when it ended must not shift the lines of a later start).
  void Finish();

  // Writes one line. A change that takes the indent below 0 raises
  // ERangeError "Bad ident (%d)"; nothing is written for that call and the
  // indent is set back to 0.
  void Log(std::string_view msg, int change = 0, unsigned level = 0);
  void LogFmt(std::string_view fmt, vcl::FormatArgs args, int change = 0, unsigned level = 0);
  // msg + " LastError " + '"' + LastErrorText() + '"'
  void LogLastError(std::string_view msg, int change = 0, unsigned level = 1);
  void LogLastErrorFmt(std::string_view fmt, vcl::FormatArgs args, int change = 0,
                       unsigned level = 1);
  // msg + " Exception " + '"' + class name + '" (' + message + ')', the
  // message marked as outside data.
  void LogException(const std::exception& e, int change = 0, unsigned level = 1);
  void LogExceptionFmt(const std::exception& e, std::string_view fmt, vcl::FormatArgs args,
                       int change = 0, unsigned level = 1);

  // Applies the change to the indent counter; returns the TABs of the line.
  std::string LogIndent(int change);
  void AddLogProc(TLogProc proc);

  // Switches to another file (no-op for the current name); lines buffered
  // so far go to the new file first.
  void SetLogFileName(const std::string& path);
  std::string LogFileName() const;
  bool OpenLogFile();
  bool CloseLogFile();
  bool IsOpen() const;
  int Indent() const;

 private:
  void WriteLine(const std::string& line) REQUIRES(fLock);
  void BufferLine(const std::string& line) REQUIRES(fLock);
  bool OpenLocked() REQUIRES(fLock);
  bool CloseLocked() REQUIRES(fLock);

  // Recursive: Log takes it again in LogIndent, and a listener, called
  // under it, may log.
  mutable vcl::RecursiveMutex fLock;
  std::string fFileName GUARDED_BY(fLock);
  plat::UniqueFd fFd GUARDED_BY(fLock);
  int fIndent GUARDED_BY(fLock) = 0;
  std::vector<TLogProc> fListeners GUARDED_BY(fLock);
  std::string fBuffer GUARDED_BY(fLock);
  bool fBufferOverflowed GUARDED_BY(fLock) = false;
};

// The one log of the process.
TLog& ProcessLog();

// Shorthands for ProcessLog().
void Log(std::string_view msg, int change = 0, unsigned level = 0);
void LogFmt(std::string_view fmt, vcl::FormatArgs args, int change = 0, unsigned level = 0);
void LogLastError(std::string_view msg, int change = 0, unsigned level = 1);
void LogLastErrorFmt(std::string_view fmt, vcl::FormatArgs args, int change = 0,
                     unsigned level = 1);
void LogException(const std::exception& e, int change = 0, unsigned level = 1);
void LogExceptionFmt(const std::exception& e, std::string_view fmt, vcl::FormatArgs args,
                     int change = 0, unsigned level = 1);
void AddLogProc(TLogProc proc);
void SetLogFileName(const std::string& path);
bool OpenLogFile();
bool CloseLogFile();
