// Debug dumps: what a gateway sent and received, and a copy of every mail,
// stored as numbered files in a dated folder so that an operator can replay
// a run.
//
// Path of a dump: BaseFolder + SubFolder + "/" + DayFolder + "/" + stamp +
// sequence + "_" + kind + Extension, where the stamp is the local time
// formatted with DatePrefix ("/" and "\" in it become "_", so a prefix can
// never add folders) and the sequence is Counter in letters (SequenceText).
// Dump files may hold customer data: they are created with mode 0640.
// Only one thread stores dumps.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "vcl/StringList.h"

namespace plat {
struct IDispatch;
}

class TDebugDump {
 public:
  static constexpr const char* kDefaultDatePrefix = "yyyy_mm_dd_hh_nn_ss_zzz__";

  // BaseFolder: the program's folder + "dump/".
  TDebugDump();

  // Stores the stream's whole content as the next dump of `kind`. A folder
  // or file that cannot be written is logged ("Unable to store dump ...")
  // and never raised; the counter has advanced all the same. With
  // `formatted` and FormattedCopies, the formatted-copy routine (see
  // SetFormattedCopyProc) then writes "<path without extension>.fmt.txt".
  void StoreStream(std::istream& stream, const std::string& kind, bool formatted);
  // The same for a text; an empty text gives an empty file.
  void StoreText(const std::string& text, const std::string& kind, bool formatted);
  // The lines joined by CR LF, each ended by one, as the next dump of
  // `kind`.
  void StoreStrings(const vcl::TStringList& lines, const std::string& kind, bool formatted);
  // The dump of an automation object (DumpVariant, lib/ObjectDump.h, from
  // no prefix, unsorted) as the next dump of `kind`. Raises what reading
  // the object's type information raises, and then stores nothing; a
  // property that cannot be read only gives its error line.
  void StoreObject(plat::IDispatch* object, const std::string& kind, bool formatted);

  void SetExtension(const std::string& extension) { Extension = extension; }
  void SetSubFolder(const std::string& folder) { SubFolder = folder; }
  void SetBaseFolder(const std::string& folder) { BaseFolder = folder; }
  // The next dump gets "_" in place of its letters and leaves the counter.
  void SkipNextSequence() { SkipSequence = true; }
  // Counter in base 26 with "a" for 0, most significant first: 0 a, 25 z,
  // 26 ba, 676 baa.
  std::string SequenceText() const;

  // The fields: set by the program's start-up on the main thread before the
  // engine thread starts; afterwards read and written only by the thread
  // that stores dumps.
  std::string BaseFolder;
  std::string SubFolder;
  std::string DayFolder;  // "yyyy_mm_dd" of the first dump after a reset
  std::string Extension;  // including its dot
  bool FormattedCopies = false;
  std::string DatePrefix;  // "" means kDefaultDatePrefix
  uint32_t Counter = 0;    // callers reset it to 0 at the start of a run
  bool SkipSequence = false;
  std::string LastFileName;  // name (without folder) of the last dump
  std::string LastFilePath;  // full path of the last dump

 private:
  // Steps before the write: day folder, names, counter. Returns the path.
  std::string NextDumpPath(const std::string& kind);
  void WriteDump(const std::string& path, const std::string& content);
};

// Writes the aligned plain-text copy of a dump holding section texts:
// (the text dumped, dump file, copy file); the text is the dump's content,
// so the copy needs no second read of it. Set once at start-up by the unit
// that knows the section format; with none set no copy is written.
using TFormattedCopyProc = std::function<void(const std::string& text, const std::string& dump_path,
                                              const std::string& copy_path)>;
void SetFormattedCopyProc(TFormattedCopyProc proc);

