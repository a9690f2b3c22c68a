// Section text: the reader opens, walks and positions every section of any
// text without crashing or hanging, failing only with its own exceptions;
// every list without NUL bytes reads back as it was written; and a line
// that the one-pass list decoding takes decodes as splitting it and
// decoding each item does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/CsvData.h"
#include "lib/SectionList.h"
#include "net/Base64.h"

namespace {

void WalkSection(TCsvData& data, const std::string& name) {
  try {
    data.OpenSection(name);
  } catch (const vcl::EAbort&) {  // record 0 has the wrong number of values
  }
  for (int step = 0; step < data.RecordCount() + 1; ++step) {
    try {
      data.Next();
      for (int c = -1; c <= data.ColumnCount(); ++c) data.Value(c);
      data.FieldByName(data.ColumnName(0));
    } catch (const vcl::EAbort&) {
    }
  }
  if (data.RecordCount() == 0) return;
  try {
    data.SetPosition(data.RecordCount());
    std::abort();  // past the end must be refused
  } catch (const vcl::ERangeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vcl::TStringList lines;
  lines.SetText(text);
  TCsvData reader(lines);
  for (int i = 0; i < reader.SectionCount(); ++i) WalkSection(reader, reader.SectionName(i));
  try {
    reader.OpenSection("no\nline holds this");
    std::abort();
  } catch (const ESectionNotFound&) {
  } catch (const vcl::EAbort&) {
  }

  std::vector<std::string> items, again;
  for (const std::string& line : lines.Items()) {
    SplitSectionItems(line, items);
    bool has_nul = false;
    for (const std::string& item : items) has_nul |= item.find('\0') != std::string::npos;
    if (has_nul) continue;
    std::string written;
    AppendSectionItems(written, items);
    SplitSectionItems(written, again);
    if (again != items) std::abort();

    std::string decoded(line.size() / 4 * 3 + 3, '\0');
    std::vector<size_t> ends;
    if (!net::Base64DecodeList(line, ',', decoded.data(), ends)) continue;
    if (ends.size() != items.size()) std::abort();
    size_t start = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (decoded.compare(start, ends[i] - start, net::Base64Decode(items[i])) != 0) std::abort();
      start = ends[i];
    }
  }
  return 0;
}
