/*
 * The logging calls all end in TLog::Log, which filters by level, stamps and indents the line,
 * hands it to the listeners and then writes it to the file or, with none open, to a memory buffer.
 * OutsideData wraps a foreign value in two mark bytes; AppendMarked later takes them out, making
 * both the line as written and the text without the values. OpenLocked moves buffered lines to the
 * file before a new one can follow. The methods ending in Locked expect fLock to be held.
 */
#include "kivlib/kivLogs.h"

#include <algorithm>
#include <utility>

#include "kivlib/kivUtils.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/FilePaths.h"

namespace {
const char kCrLf[] = "\r\n";
// The log may hold customer data: owner and group only.
constexpr uint32_t kLogFileMode = 0640;
const char kOverflowMarker[] =
    "... log lines dropped: too many lines while no log file was open";
// Around a piece of outside data in a message; OutsideData escapes both
// inside a value, so only the marks it sets reach the log as these bytes.
constexpr char kOutsideBegin = '\x1E';
constexpr char kOutsideEnd = '\x1F';
constexpr std::string_view kMarks("\x1E\x1F", 2);

std::string ExceptionText(const std::exception& e) {
  return std::string(" Exception \"") + vcl::ExceptionClassName(e) + "\" (" + OutsideData(e.what()) + ")";
}

// Appends `msg` without its marks to `line`, and to `own` with each marked
// piece as one placeholder. A piece whose end mark is missing (a width or
// precision cut it off) runs to the end of the message.
void AppendMarked(std::string_view msg, std::string& line, std::string& own) {
  // With the value 5 marked in "x=5!", the part "x=" goes to both texts, the begin mark adds one
  // placeholder to own, "5" goes to line alone and "!" again to both.
  bool inside = false;
  size_t at = 0;
  while (at < msg.size()) {
    const size_t mark = std::min(msg.find_first_of(kMarks, at), msg.size());
    const std::string_view part = msg.substr(at, mark - at);
    line += part;
    if (!inside) own += part;
    if (mark == msg.size()) break;
    if (msg[mark] == kOutsideBegin && !inside) own += kOutsidePlaceholder;
    inside = msg[mark] == kOutsideBegin;
    at = mark + 1;
  }
}

std::string LastErrorPart() { return " LastError \"" + LastErrorText() + "\""; }
}  // namespace

TLog::TLog() = default;

TLog::~TLog() {
  vcl::RecursiveMutexLock guard(fLock);
  CloseLocked();
}

void TLog::Start(const std::string& program_path) {
  {
    vcl::RecursiveMutexLock guard(fLock);
    LogLevels = 63;
    // The name is set before OpenLocked, which refuses an empty one.
    fFileName = vcl::ChangeFileExt(program_path, ".log");
    if (Switches.LogOpenAtStart) OpenLocked();
  }
  Log("");
  Log("Starting... ");
  Log("");
}

void TLog::Finish() {
  // The closing lines are logged while the file is still open; lines left in the buffer after that
  // are discarded.
  Log("");
  Log("Exiting...");
  Log("");
  vcl::RecursiveMutexLock guard(fLock);
  CloseLocked();
  fListeners.clear();
  fBuffer.clear();
  fBufferOverflowed = false;
  fFileName.clear();
  fIndent = 0;
}

void TLog::Log(std::string_view msg, int change, unsigned level) {
  vcl::RecursiveMutexLock guard(fLock);
  // A line dropped here or by the level test returns before LogIndent, so its change is not
  // applied; the +1 and -1 of a pair need the same level, so that the filter passes both or
  // neither.
  if (!fFd.valid() && !Switches.LogBufferWhileClosed) return;
  // Levels above 7 have no bit in LogLevels. With 63, level 5 tests bit value 32 and passes, while
  // level 6 tests 64 and is dropped.
  if (level > 7 || !(LogLevels & (1u << level))) return;
  std::string line = vcl::FormatDateTime("yyyy-mm-dd hh:nn:ss", vcl::Now());
  if (line.size() < 19) line.resize(19, ' ');
  line += " - ";
  line += LogIndent(change);
  line.reserve(line.size() + msg.size() + 2);  // one buffer, also for a long value
  if (msg.find_first_of(kMarks) == std::string_view::npos) {
    line += msg;
    for (TLogProc proc : fListeners) proc(line, line);
  } else {
    std::string own = line;
    AppendMarked(msg, line, own);
    for (TLogProc proc : fListeners) proc(line, own);
  }
  line += kCrLf;
  if (fFd.valid())
    WriteLine(line);
  else
    BufferLine(line);
}

void TLog::LogFmt(std::string_view fmt, vcl::FormatArgs args, int change, unsigned level) {
  Log(vcl::Format(fmt, args), change, level);
}

void TLog::LogLastError(std::string_view msg, int change, unsigned level) {
  std::string text(msg);
  text += LastErrorPart();
  Log(text, change, level);
}

void TLog::LogLastErrorFmt(std::string_view fmt, vcl::FormatArgs args, int change,
                           unsigned level) {
  // Read the error before formatting can disturb it; its text is appended
  // unformatted so a "%" in it stays literal.
  const std::string error_part = LastErrorPart();
  Log(vcl::Format(fmt, args) + error_part, change, level);
}

void TLog::LogException(const std::exception& e, int change, unsigned level) {
  Log(ExceptionText(e), change, level);
}

void TLog::LogExceptionFmt(const std::exception& e, std::string_view fmt,
                           vcl::FormatArgs args, int change, unsigned level) {
  // The exception text is appended after formatting, so a "%" in it stays literal.
  Log(vcl::Format(fmt, args) + ExceptionText(e), change, level);
}

std::string TLog::LogIndent(int change) {
  vcl::RecursiveMutexLock guard(fLock);
  int depth;
  // From depth 2, +1 returns 2 TABs and leaves 3, and the matching -1 returns 2 TABs and leaves 2,
  // so the opening and closing lines of a step align.
  if (change <= 0) {
    fIndent += change;
    depth = fIndent;
  } else {
    depth = fIndent;
    fIndent += change;
  }
  if (fIndent < 0) {
    const int bad = fIndent;
    // One unbalanced step must not spoil every later line.
    fIndent = 0;
    // At depth 1 a change of -2 gives "Bad ident (-1)". Log gets here before it has written the
    // line or called a listener.
    throw vcl::ERangeError(vcl::Format("Bad ident (%d)", {bad}));
  }
  return std::string(static_cast<size_t>(std::max(depth, 0)), '\t');
}

void TLog::AddLogProc(TLogProc proc) {
  vcl::RecursiveMutexLock guard(fLock);
  if (std::find(fListeners.begin(), fListeners.end(), proc) == fListeners.end())
    fListeners.push_back(proc);
}

void TLog::SetLogFileName(const std::string& path) {
  vcl::RecursiveMutexLock guard(fLock);
  // For the current name nothing happens, so a closed file is not opened here.
  if (path == fFileName) return;
  CloseLocked();
  fFileName = path;
  // OpenLocked tests this switch, so it is set first.
  Switches.LogFileEnabled = true;
  OpenLocked();
}

std::string TLog::LogFileName() const {
  vcl::RecursiveMutexLock guard(fLock);
  return fFileName;
}

bool TLog::OpenLogFile() {
  vcl::RecursiveMutexLock guard(fLock);
  return OpenLocked();
}

bool TLog::CloseLogFile() {
  vcl::RecursiveMutexLock guard(fLock);
  return CloseLocked();
}

bool TLog::IsOpen() const {
  vcl::RecursiveMutexLock guard(fLock);
  return fFd.valid();
}

int TLog::Indent() const {
  vcl::RecursiveMutexLock guard(fLock);
  return fIndent;
}

bool TLog::OpenLocked() {
  if (fFd.valid()) return true;
  if (!Switches.LogFileEnabled || fFileName.empty()) return false;
  // Write-through: a line is on disk when Log returns.
  plat::UniqueFd fd = plat::OpenAppendFile(fFileName, kLogFileMode, true);
  if (!fd.valid()) return false;
  fFd = std::move(fd);
  if (!fBuffer.empty()) {
    // The buffered lines already carry their CR LF, so one write puts them all ahead of the next
    // line.
    WriteLine(fBuffer);
    fBuffer.clear();
    fBufferOverflowed = false;
  }
  return true;
}

bool TLog::CloseLocked() {
  if (!fFd.valid()) return false;
  fFd.Reset();
  return true;
}

void TLog::WriteLine(const std::string& line) {
  // Write errors are ignored: the log never stops the program, nor changes
  // the last error that a caller may be about to log.
  const uint32_t last_error = plat::GetLastError();
  plat::WriteAll(fFd, line);
  plat::SetLastError(last_error);
}

void TLog::BufferLine(const std::string& line) {
  // After the first overflow even a short line that would fit is dropped, so the kept lines have
  // no gap before the marker.
  if (fBufferOverflowed) return;
  if (fBuffer.size() + line.size() > kMaxBufferedBytes) {
    fBufferOverflowed = true;
    fBuffer += kOverflowMarker;
    fBuffer += kCrLf;
    return;
  }
  fBuffer += line;
}

std::string OutsideData(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += kOutsideBegin;
  for (const char c : value) {
    // Unsigned, because a byte from 0x80 up may be negative as a char; such bytes, as in UTF-8
    // text, pass unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 0x20 && byte != 0x7F) || c == '\t') {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      // Byte 0x1E, the begin mark itself, comes out as the four characters \x1E: 0x1E >> 4 is 1,
      // and 0x1E & 15 is 14, the digit E.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  out += kOutsideEnd;
  return out;
}

// The log is built on the first call, which C++ makes thread-safe, so code that runs before main
// can log too.
TLog& ProcessLog() {
  static TLog log;
  return log;
}

void Log(std::string_view msg, int change, unsigned level) { ProcessLog().Log(msg, change, level); }
void LogFmt(std::string_view fmt, vcl::FormatArgs args, int change, unsigned level) {
  ProcessLog().LogFmt(fmt, args, change, level);
}
void LogLastError(std::string_view msg, int change, unsigned level) {
  ProcessLog().LogLastError(msg, change, level);
}
void LogLastErrorFmt(std::string_view fmt, vcl::FormatArgs args, int change, unsigned level) {
  ProcessLog().LogLastErrorFmt(fmt, args, change, level);
}
void LogException(const std::exception& e, int change, unsigned level) {
  ProcessLog().LogException(e, change, level);
}
void LogExceptionFmt(const std::exception& e, std::string_view fmt, vcl::FormatArgs args,
                     int change, unsigned level) {
  ProcessLog().LogExceptionFmt(e, fmt, args, change, level);
}
void AddLogProc(TLogProc proc) { ProcessLog().AddLogProc(proc); }
void SetLogFileName(const std::string& path) { ProcessLog().SetLogFileName(path); }
bool OpenLogFile() { return ProcessLog().OpenLogFile(); }
bool CloseLogFile() { return ProcessLog().CloseLogFile(); }
