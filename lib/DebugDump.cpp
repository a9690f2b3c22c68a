/*
 * Turns a text or stream into a numbered file: the path is worked out first, then the content is
 * written, then the registered routine may make a formatted copy from the same text. Working out
 * the path also advances the counter and settles the day folder, so it must happen once per dump.
 * Failures while writing are logged here and do not reach the caller.
 */
#include "lib/DebugDump.h"

#include <iterator>
#include <utility>

#include "kivlib/kivLogs.h"
#include "lib/PrivateFile.h"
#include "platform/process_args.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/FilePaths.h"

namespace {

TFormattedCopyProc& FormattedCopyProc() {
  static TFormattedCopyProc proc;
  return proc;
}

// A date prefix names a file, never a folder.
std::string FileSafeStamp(std::string stamp) {
  // Both separators are replaced: a stamp "2024/05" becomes "2024_05".
  for (char& c : stamp) {
    if (c == '/' || c == '\\') c = '_';
  }
  return stamp;
}

}  // namespace

void SetFormattedCopyProc(TFormattedCopyProc proc) { FormattedCopyProc() = std::move(proc); }

TDebugDump::TDebugDump() : BaseFolder(vcl::ExtractFilePath(plat::ProgramPath()) + "dump/") {}

std::string TDebugDump::SequenceText() const {
  std::string text;
  // Digits come out lowest first, so each goes in front: 27 gives "b", then 1 gives "bb". The do
  // loop makes 0 yield "a" rather than nothing.
  uint32_t n = Counter;
  do {
    text.insert(text.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  } while (n > 0);
  return text;
}

void TDebugDump::StoreStream(std::istream& stream, const std::string& kind, bool formatted) {
  // A stream already read to its end may carry a fail state, which would make seekg fail.
  stream.clear();
  stream.seekg(0);
  std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  StoreText(content, kind, formatted);
}

void TDebugDump::StoreText(const std::string& text, const std::string& kind, bool formatted) {
  const std::string path = NextDumpPath(kind);
  WriteDump(path, text);
  if (formatted && FormattedCopies && FormattedCopyProc())
    FormattedCopyProc()(text, path, vcl::ChangeFileExt(path, ".fmt.txt"));
}

std::string TDebugDump::NextDumpPath(const std::string& kind) {
  const vcl::TDateTime now = vcl::Now();
  // The day folder stays that of the first dump of a run, even past midnight.
  if (Counter == 0) DayFolder = vcl::FormatDateTime("yyyy_mm_dd", now);
  const std::string stamp = FileSafeStamp(
      vcl::FormatDateTime(DatePrefix.empty() ? kDefaultDatePrefix : DatePrefix, now));
  // Taken before the counter moves; a skipped dump keeps the width, so "bb" becomes "__".
  std::string sequence = SequenceText();
  if (SkipSequence)
    sequence.assign(sequence.size(), '_');
  else
    ++Counter;
  SkipSequence = false;

  const std::string folder = vcl::IncludeTrailingPathDelimiter(
      vcl::IncludeTrailingPathDelimiter(vcl::IncludeTrailingPathDelimiter(BaseFolder) + SubFolder) +
      DayFolder);
  // A stamp with a dot and no extension set: the text after the dot is
  // taken as the extension and follows the kind.
  const std::string path = folder + stamp + Extension;
  // With stamp "x__", sequence "bb", kind "EMAIL" and Extension ".txt", "x__.txt" becomes
  // "x__bb_EMAIL.txt".
  return vcl::ChangeFileExt(path, sequence + "_" + kind + vcl::ExtractFileExt(path));
}

void TDebugDump::WriteDump(const std::string& path, const std::string& content) {
  try {
    const std::string folder = vcl::ExtractFilePath(path);
    // Raised inside the try, so a missing folder is logged the same way as a failed write.
    if (!MakePrivateFolders(folder))
      throw vcl::EInOutError("Cannot create folder \"" + folder + "\"");
    LastFileName = vcl::ExtractFileName(path);
    LastFilePath = path;
    LogFmt("Storing dump \"%s\"", {LastFileName});
    WritePrivateFile(path, content);
  } catch (const std::exception& e) {
    LogExceptionFmt(e, "Unable to store dump \"%s\"", {path}, 0, 1);
  }
}
