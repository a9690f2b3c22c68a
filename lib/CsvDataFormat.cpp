// The aligned plain-text table of a sections file, written beside the
// debug dumps that hold section texts.
#include <algorithm>
#include <array>
#include <string_view>

#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "lib/DebugDump.h"
#include "lib/EmailSender.h"
#include "lib/SectionList.h"
#include "platform/files.h"
#include "vcl/Format.h"

namespace {

// How a section's values are shown: as written, or decoded from base64.
enum TShown { kWritten = 0, kDecoded = 1 };

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whole groups of the alphabet, "=" only as the padding of the last: the
// form every encoded value has. Plain values rarely have it.
bool IsBase64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  size_t end = text.size();
  for (int pad = 0; pad < 2 && end > 0 && text[end - 1] == '='; ++pad) --end;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), IsBase64Char);
}

// UTF-8 without control characters but TAB, CR and LF: what a value of the
// exchange holds once decoded. Plain text that happens to be base64 seldom
// decodes to it.
bool IsText(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i++]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
      continue;
    }
    const size_t follow = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (follow == 0 || bytes.size() - i < follow) return false;
    for (size_t k = 0; k < follow; ++k, ++i)
      if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

struct TColumnLayout {
  std::array<size_t, 2> Width;  // by TShown
  std::array<bool, 2> Numeric;
};

struct TSectionLayout {
  std::vector<TColumnLayout> Columns;
  TShown Shown = kDecoded;
  size_t LineWidth = 1;  // of a table line, without its CR LF
};

// Reads the open section's records once: the widths and alignment of its
// columns both ways, and which way it is shown.
TSectionLayout LayOut(TCsvData& data) {
  TSectionLayout layout;
  for (int i = 0; i < data.ColumnCount(); ++i) {
    const size_t width = data.ColumnName(i).size();
    layout.Columns.push_back({{width, width}, {true, true}});
  }
  std::vector<std::string_view> written;
  std::string scratch;
  bool encoded = true;
  for (data.First(); !data.Eof(); data.Next()) {
    SplitSectionViews(data.RecordLine(), written, scratch);  // as many as columns: the read checked
    for (size_t i = 0; i < layout.Columns.size(); ++i) {
      const std::string_view values[2] = {written[i], data.ValueView(static_cast<int>(i))};
      TColumnLayout& column = layout.Columns[i];
      for (int shown : {kWritten, kDecoded}) {
        column.Width[shown] = std::max(column.Width[shown], values[shown].size());
        if (!AllDigits(values[shown])) column.Numeric[shown] = false;
      }
      encoded = encoded && IsBase64(values[kWritten]) && IsText(values[kDecoded]);
    }
  }
  layout.Shown = encoded ? kDecoded : kWritten;
  for (const TColumnLayout& c : layout.Columns) layout.LineWidth += c.Width[layout.Shown] + 3;
  return layout;
}

// One table line onto `out`: in record lines CR and LF become "|" and TAB
// a blank.
void AppendTableLine(std::string& out, const TSectionLayout& layout,
                     const std::vector<std::string_view>& items, bool record) {
  const size_t start = out.size();
  out += '|';
  for (size_t i = 0; i < layout.Columns.size(); ++i) {
    const TColumnLayout& column = layout.Columns[i];
    const std::string_view item = items[i];
    const size_t pad = column.Width[layout.Shown] > item.size() ? column.Width[layout.Shown] - item.size() : 0;
    out += ' ';
    if (column.Numeric[layout.Shown]) out.append(pad, ' ');
    out += item;
    if (!column.Numeric[layout.Shown]) out.append(pad, ' ');
    out += " |";
  }
  if (record) {
    for (size_t k = start; k < out.size(); ++k) {
      if (out[k] == '\r' || out[k] == '\n') out[k] = '|';
      if (out[k] == '\t') out[k] = ' ';
    }
  }
  out += "\r\n";
}

// The formatted file, written in pieces as it is built: every line of a
// table is as wide as its longest values together, so a table with one
// long value would take several times that value's size if it were built
// whole.
class TPieceWriter {
 public:
  explicit TPieceWriter(const std::string& path) : fPath(path) {}

  // Room for `bytes` more, kept apart from the piece so far.
  std::string& Take(size_t bytes) {
    fPiece.reserve(fPiece.size() + bytes);
    return fPiece;
  }
  // Writes the piece once it is large enough, or with `last` whatever it
  // holds. The file (mode 0640, it may hold customer data) is made by the
  // first write.
  void Write(bool last = false) {
    if (!last && fPiece.size() < kPieceBytes) return;
    const bool written = fFile.valid() ? plat::WriteAll(fFile, fPiece) : Create();
    if (!written) throw vcl::EInOutError(vcl::Format("Cannot create file \"%s\"", {fPath}));
    fPiece.clear();
  }

 private:
  static constexpr size_t kPieceBytes = 1 << 20;
  bool Create() {
    if (!plat::WriteFile(fPath, fPiece, 0640, plat::FileWrite::kInPlace)) return false;
    fFile = plat::OpenAppendFile(fPath, 0640, false);
    return fFile.valid();
  }

  std::string fPath;
  std::string fPiece;
  plat::UniqueFd fFile;
};

void WriteSeparator(TPieceWriter& out, const TSectionLayout& layout) {
  out.Take(layout.LineWidth + 2).append(layout.LineWidth, '-') += "\r\n";
  out.Write();
}

void WriteTableLine(TPieceWriter& out, const TSectionLayout& layout, const std::vector<std::string_view>& items,
                    bool record) {
  AppendTableLine(out.Take(layout.LineWidth + 2), layout, items, record);
  out.Write();
}

void WriteSection(TPieceWriter& out, TCsvData& data, const std::string& name, const TSectionLayout& layout) {
  out.Take(0) += vcl::Format("Section - \"%s\"   Columns: %d, Rows: %d\r\n",
                             {name, data.ColumnCount(), data.RecordCount()});
  std::vector<std::string_view> items;
  for (int i = 0; i < data.ColumnCount(); ++i) items.push_back(data.ColumnName(i));
  WriteSeparator(out, layout);
  WriteTableLine(out, layout, items, false);
  WriteSeparator(out, layout);
  std::string scratch;
  for (data.First(); !data.Eof(); data.Next()) {
    if (layout.Shown == kWritten) {
      SplitSectionViews(data.RecordLine(), items, scratch);
    } else {
      for (size_t i = 0; i < items.size(); ++i) items[i] = data.ValueView(static_cast<int>(i));
    }
    WriteTableLine(out, layout, items, true);
  }
  WriteSeparator(out, layout);
  out.Take(2) += "\r\n";
}

// The formatted file of the section text `text`, taken from `source`.
void WriteFormattedText(const std::string& text, const std::string& source, const std::string& target) {
  vcl::TStringList lines;
  lines.SetText(text);
  TCsvData data(lines);
  TPieceWriter out(target);
  out.Take(0) += vcl::Format("Formatted file \"%s\"", {source});
  out.Take(0) += vcl::Format("\r\n\r\n\r\nFound %d sections\r\n\r\n", {data.SectionCount()});
  for (int i = 0; i < data.SectionCount(); ++i) {
    const std::string name = data.SectionName(i);
    data.OpenSection(name);
    const TSectionLayout layout = LayOut(data);
    WriteSection(out, data, name, layout);
  }
  out.Write(true);
}

// Writes the formatted file of `text`, or of the file `source` when `text`
// is null.
bool WriteFormattedFile(const std::string* text, const std::string& source, const std::string& target) {
  try {
    std::string content;
    if (text == nullptr) {
      if (!plat::ReadFile(source, &content))
        throw vcl::EInOutError(vcl::Format("Cannot open file \"%s\"", {source}));
      text = &content;
    }
    WriteFormattedText(*text, source, target);
    return true;
  } catch (const std::exception& e) {
    const char* format = "Failed to ConvertFileWithSectionsToFormattedFile Exception %s with message \"%s\"";
    const std::string name = vcl::ExceptionClassName(e);
    LogFmt(format, {name, OutsideData(e.what())}, 0, 1);
    if (EMailMessages) EMailMessages->AddDebug(vcl::Format(format, {name, std::string(e.what())}));
    return false;
  }
}

}  // namespace

bool ConvertFileWithSectionsToFormattedFile(const std::string& source, const std::string& target) {
  return WriteFormattedFile(nullptr, source, target);
}

void InstallSectionFormattedCopies() {
  SetFormattedCopyProc([](const std::string& text, const std::string& dump_path, const std::string& copy_path) {
    WriteFormattedFile(&text, dump_path, copy_path);
  });
}
