// The aligned plain-text table of a sections file, written beside the
// debug dumps that hold section texts.
#include <algorithm>

#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "lib/DebugDump.h"
#include "lib/EmailSender.h"
#include "platform/files.h"
#include "vcl/Format.h"

namespace {

bool AllDigits(const std::string& text) {
  // Without the first test an empty text would pass, as all_of is true for an empty range. A sign
  // or a decimal point fails too, so "-5" is not numeric.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct TColumnLayout {
  size_t Width;
  bool Numeric;
};

// Widths and alignment of the open section's columns (steps over all its
// records; the reader is left at its end).
std::vector<TColumnLayout> LayOut(TCsvData& data) {
  std::vector<TColumnLayout> columns;
  // Each column starts as wide as its name and numeric, and one value that is not all digits ends
  // that for good. In a section without records the columns stay numeric.
  for (int i = 0; i < data.ColumnCount(); ++i) columns.push_back({data.ColumnName(i).size(), true});
  for (data.First(); !data.Eof(); data.Next()) {
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string value = data.Value(static_cast<int>(i));
      columns[i].Width = std::max(columns[i].Width, value.size());
      if (!AllDigits(value)) columns[i].Numeric = false;
    }
  }
  return columns;
}

void AppendTableLine(std::string& out, const std::vector<TColumnLayout>& columns,
                     const std::vector<std::string>& items, bool record) {
  std::string line = "|";
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& item = items[i];
    // The test keeps the unsigned subtraction from wrapping round. With width 5, "42" becomes "
    // 42" in a numeric column and "42   " in another.
    const std::string pad(columns[i].Width > item.size() ? columns[i].Width - item.size() : 0, ' ');
    line += ' ';
    line += columns[i].Numeric ? pad + item : item + pad;
    line += " |";
  }
  if (record)
    for (char& c : line) {
      // Each character is replaced by exactly one other, so the line keeps the length its padding
      // was worked out for.
      if (c == '\r' || c == '\n') c = '|';
      if (c == '\t') c = ' ';
    }
  out += line;
  out += "\r\n";
}

// Goes over the records twice, first in LayOut for the widths and then to write them, as no line
// can be padded before the longest value is known.
void AppendSection(std::string& out, TCsvData& data, const std::string& name) {
  data.OpenSection(name);
  out += vcl::Format("Section - \"%s\"   Columns: %d, Rows: %d\r\n",
                     {name, data.ColumnCount(), data.RecordCount()});
  const std::vector<TColumnLayout> columns = LayOut(data);
  // One for the leading bar, then for each column its width plus two blanks and a bar. Widths 4
  // and 6 give 1 + 7 + 9 = 17, the length of a table line.
  size_t width = 1;
  for (const TColumnLayout& c : columns) width += c.Width + 3;
  const std::string separator = std::string(width, '-') + "\r\n";
  std::vector<std::string> items;
  for (int i = 0; i < data.ColumnCount(); ++i) items.push_back(data.ColumnName(i));
  out += separator;
  AppendTableLine(out, columns, items, false);
  out += separator;
  // LayOut has left the reader at the end of the section, so it must go back to the first record.
  for (data.First(); !data.Eof(); data.Next()) {
    for (size_t i = 0; i < columns.size(); ++i) items[i] = data.Value(static_cast<int>(i));
    AppendTableLine(out, columns, items, true);
  }
  out += separator;
  out += "\r\n";
}

}  // namespace

// The whole table is built in memory before the target is written, so a source that cannot be read
// or parsed leaves the target untouched. A std::exception ends here as a log line and false.
bool ConvertFileWithSectionsToFormattedFile(const std::string& source, const std::string& target) {
  try {
    std::string content;
    if (!plat::ReadFile(source, &content))
      throw vcl::EInOutError(vcl::Format("Cannot open file \"%s\"", {source}));
    vcl::TStringList lines;
    lines.SetText(content);
    content.clear();
    TCsvData data(lines);
    std::string out = vcl::Format("Formatted file \"%s\"", {source});
    out += vcl::Format("\r\n\r\n\r\nFound %d sections\r\n\r\n", {data.SectionCount()});
    for (int i = 0; i < data.SectionCount(); ++i) AppendSection(out, data, data.SectionName(i));
    if (!plat::WriteFile(target, out, 0640, plat::FileWrite::kInPlace))
      throw vcl::EInOutError(vcl::Format("Cannot create file \"%s\"", {target}));
    return true;
  } catch (const std::exception& e) {
    const std::string text =
        "Failed to ConvertFileWithSectionsToFormattedFile " +
        vcl::Format("Exception %s with message \"%s\"", {vcl::ExceptionClassName(e), std::string(e.what())});
    Log(text, 0, 1);
    if (EMailMessages) EMailMessages->AddDebug(text);
    return false;
  }
}

// The callback drops the result, since the conversion has already logged its failure.
void InstallSectionFormattedCopies() {
  SetFormattedCopyProc([](const std::string& dump_path, const std::string& copy_path) {
    ConvertFileWithSectionsToFormattedFile(dump_path, copy_path);
  });
}
