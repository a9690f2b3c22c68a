// Section text: named tables in a comma-separated 8-bit text, the form in
// which the synchronisation gateway and the web site exchange data.
//
//   #Section - NAME          the section line (the name is the rest of it)
//   ID,NAME                  the header: column names, never encoded
//   MQ==,U21pdGg=            one line per record, values base64-encoded
//   ...                      unless the section is written plain
//   (empty line)             ends the section
//
// Lines end in CR LF; sections follow one another. Lines are joined and
// split by the list rules of SectionList.h. Dates are written
// "yyyy-mm-dd hh:nn:ss.zzz" (DateTimeToSyncText).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/StringList.h"

namespace vcl {
class TDataSet;
class TField;
}  // namespace vcl

// The requested section is not in the text: "Section "%s" not found".
VCL_DECLARE_EXCEPTION(ESectionNotFound, vcl::Exception);

// A date-time as "yyyy-mm-dd hh:nn:ss.zzz".
std::string DateTimeToSyncText(vcl::TDateTime value);

// Reads one section of a text record by record, decoding every value from
// base64 (whatever the writer did). The lines are not copied: they must
// outlive the reader and stay unchanged. Memory beyond them: the current
// record and, once asked for, one entry per section.
//
// Failures:
//   ESectionNotFound "Section "%s" not found"  (constructor, OpenSection)
//   EAbort  a record line whose number of values differs from the header
//       (its message names the section, the record and both counts), or
//       that holds a NUL byte (never a value cut there; the message names
//       the section and the record). The values of that record are then
//       not available (Value and FieldByName give ""). Also a header line
//       holding a NUL byte (constructor, OpenSection).
//   ERangeError "Invalid position (Current - %d, Requested - %d, Count -
//       %d)"  (SetPosition), "Section index out of bounds (%s)"
//       (SectionName)
class TCsvData {
 public:
  // Opens the first section called `section` (OpenSection).
  TCsvData(const vcl::TStringList& lines, const std::string& section);
  TCsvData(const std::vector<std::string>& lines, const std::string& section);
  // Opens nothing; for SectionCount and SectionName.
  explicit TCsvData(const vcl::TStringList& lines);
  explicit TCsvData(const std::vector<std::string>& lines);

  // Finds the first section of that name (case-sensitive) and loads its
  // record 0 when it has one.
  void OpenSection(const std::string& name);

  bool Eof() const { return fEof; }
  // Position 0; Eof when the section has no records.
  void First();
  // The next record, or Eof after the last one (the position stays).
  void Next();
  // Moves to record `index`: 0 is always accepted, others must lie in 0 to
  // RecordCount() - 1.
  void SetPosition(int index);
  int Position() const { return fPosition; }

  const std::string& SectionName() const { return fSectionName; }
  int RecordCount() const { return fRecordCount; }
  int ColumnCount() const { return static_cast<int>(fColumnNames.size()); }
  // "" for an index outside the columns.
  const std::string& ColumnName(int index) const;
  // The decoded value of the current record; "" for an index outside the
  // values. Valid until the reader moves.
  const std::string& Value(int index) const;
  // The same without a copy: a view valid until the reader moves.
  std::string_view ValueView(int index) const;
  // The value of the column named `name` (any case); "" when there is no
  // such column or no record.
  const std::string& FieldByName(const std::string& name) const;
  // The line of the current record as it stands in the text (values not
  // decoded); "" when the section has no records.
  std::string_view RecordLine() const;

  // Sections of the whole text, in text order (indexed on first use).
  int SectionCount();
  std::string SectionName(int index);

 private:
  struct TSectionEntry {
    std::string Name;
    int FirstDataLine;
    int RecordCount;
    int ColumnCount;
  };
  void LoadRecord();
  void IndexSections();
  int CountRecordLines(int first) const;

  const std::vector<std::string>& fLines;
  std::string fSectionName;
  int fFirstDataLine = -1;
  int fLastDataLine = -1;
  std::vector<std::string> fColumnNames;
  std::string fDecoded;  // the values of the current line, one after another
  std::vector<size_t> fEnds;  // where each value ends in fDecoded
  std::string fScratch;  // quoted items with doubled quotes
  // Copies of the values asked for by Value, made on the first request.
  mutable std::vector<std::string> fValues;
  // The load (fLoadCount) whose value each of fValues holds.
  mutable std::vector<uint64_t> fValueLoad;
  uint64_t fLoadCount = 0;
  bool fLoaded = false;  // a record is loaded
  int fPosition = 0;
  int fRecordCount = 0;
  bool fEof = true;
  std::vector<TSectionEntry> fSectionIndex;
  bool fIndexed = false;
};

class TSectionData;
// Called by a writer during long datasets (before the 1001st record and
// every 1001 records after it).
using TSectionProgressEvent = std::function<void(TSectionData& sender)>;

// Writes one section from one or more datasets with the same columns.
// Records that cannot be written and datasets whose columns differ are
// logged and skipped; nothing is raised.
class TSectionData {
 public:
  // With a target the text is appended to the target's end as it is
  // written instead of being kept: GetText then closes the section there
  // and gives "" (GetStream an empty stream). A record that fails leaves
  // the target as it was before the record.
  TSectionData(const std::string& section_name, bool encode, std::string* target = nullptr);

  // Appends the dataset's records from its current record to its end.
  // Always true.
  bool AddDataSet(vcl::TDataSet& dataset);
  // Closes the section (the first time) and returns the text, positioned
  // at its start; the writer keeps owning it. A writer that got no
  // dataset gives CR LF CR LF.
  std::stringstream& GetStream();
  // The same text as it stands in the writer (no copy).
  const std::string& GetText();

  TSectionProgressEvent OnProgress;

 private:
  bool InitColumns(vcl::TDataSet& dataset);
  void WriteRecord(vcl::TDataSet& dataset, int index);
  void WriteText(std::string_view text);
  // Raises the capacity of the text, by the growth steps, to take `bytes`
  // more.
  void MakeRoom(size_t bytes);
  // Makes room for the rest of `dataset` at the size of the records
  // written so far.
  void ReserveForRecords(size_t sample_bytes, int sample_records, vcl::TDataSet& dataset);

  bool fFinalised = false;
  std::string fOutput;  // the text when there is no target
  std::string* fOut;    // where the text grows (steps of at least 1 MiB): the target or fOutput
  std::stringstream fStream;  // a copy of the text, made by GetStream
  bool fStreamMade = false;
  std::vector<std::string> fColumnNames;
  bool fHeaderWritten = false;
  std::string fSectionName;
  bool fEncode;
  std::string fValue;  // the text of the field being written, unless a view
  size_t fRecordBytes = 0;  // of the last record written
  std::vector<vcl::TField*> fFields;  // of the dataset being added, by column
};

// A field's value as section text: dates, date-times and time stamps by
// DateTimeToSyncText (no value: 1899-12-30 00:00:00.000), everything else
// as its text. A value that cannot be read is logged and gives "".
std::string GetFieldValueAsString(vcl::TField& field);
// The same appended to `out` (which a failure leaves as it was).
void AppendFieldValueAsString(vcl::TField& field, std::string& out);
// The same text as a view: of the dataset's record when it keeps the text
// so (TDataSet::FieldTextView), else of `scratch`, which it is read into.
// Valid until the dataset moves or `scratch` changes.
std::string_view FieldValueText(vcl::TField& field, std::string& scratch);

// Writes one complete section of `dataset` (from its current record) onto
// the end of `target`. Always true.
bool DataSetToCsv(vcl::TDataSet& dataset, const std::string& section_name, std::string& target,
                  TSectionProgressEvent progress, bool encode);

// Writes the aligned plain-text table of every section of the file
// `source` to `target` (mode 0640; it may hold customer data). A section
// whose every value is base64 of text (UTF-8 without control characters
// but TAB, CR and LF) is shown decoded; any other section, one written
// plain in particular, is shown as written. False after logging the
// failure (and adding it to the debug report of EMailMessages, when there
// is one).
bool ConvertFileWithSectionsToFormattedFile(const std::string& source, const std::string& target);

// Makes the debug dumps write their formatted copies with
// ConvertFileWithSectionsToFormattedFile; called once at start-up.
void InstallSectionFormattedCopies();
