// The section text reader (TCsvData) and the date text of the exchange.
#include "lib/CsvData.h"

#include <cstring>

#include "lib/SectionList.h"
#include "net/Base64.h"
#include "vcl/Format.h"
#include "vcl/FormatSettings.h"
#include "vcl/StrConv.h"

namespace {

constexpr std::string_view kSectionPrefix = "#Section - ";

// The name of a section line; "" for any other line.
std::string_view SectionLineName(const std::string& line) {
  if (line.size() <= kSectionPrefix.size() || line.compare(0, kSectionPrefix.size(), kSectionPrefix) != 0)
    return {};
  return std::string_view(line).substr(kSectionPrefix.size());
}

// Decodes the values of a record line while splitting it: an unquoted
// value (the form base64 always takes) is decoded group by group as its
// end is looked for, so the line is read once.
class TRecordDecoder {
 public:
  // `decoded` has room for every value of the line: line.size() / 4 * 3 + 3
  // bytes (six bits a character at most).
  TRecordDecoder(std::string& decoded, std::vector<size_t>& ends) : fDecoded(decoded), fEnds(ends) {
    fEnds.clear();
  }

  void Item(std::string_view item) {
    Add(net::Base64DecodeTo(item, fDecoded.data() + fUsed));
  }
  size_t Unquoted(std::string_view line, size_t start) {
    const std::string_view rest = line.substr(start);
    char* out = fDecoded.data() + fUsed;
    const size_t used = net::Base64DecodeGroups(rest, out);
    const size_t bytes = used / 4 * 3;
    // Nearly every value ends here, or with one padded group.
    if (used == rest.size() || EndsSectionItem(rest[used])) {
      Add(bytes);
      return start + used;
    }
    if (const size_t padded = PaddedGroup(rest.substr(used), out + bytes)) {
      Add(bytes + padded);
      return start + used + 4;
    }
    // The groups hold alphabet characters only, none of which ends an item.
    const size_t end = SectionItemEnd(line, start + used);
    Add(bytes + net::Base64DecodeTo(line.substr(start + used, end - start - used), out + bytes));
    return end;
  }

 private:
  // Decodes a padded group ("xx==" or "xxx=") that ends the item as the
  // whole group with the padding read as "A" (zero bits), keeping its one
  // or two bytes; 0 when `tail` does not begin with one. Writes four bytes,
  // in the room the caller keeps.
  static size_t PaddedGroup(std::string_view tail, char* out) {
    if (tail.size() < 4 || tail[3] != '=' || (tail.size() > 4 && !EndsSectionItem(tail[4]))) return 0;
    const size_t kept = tail[2] == '=' ? 1 : 2;
    char group[4] = {tail[0], tail[1], kept == 2 ? tail[2] : 'A', 'A'};
    return net::Base64DecodeGroups(std::string_view(group, 4), out) == 4 ? kept : 0;
  }

  void Add(size_t size) {
    fUsed += size;
    fEnds.push_back(fUsed);
  }

  std::string& fDecoded;
  std::vector<size_t>& fEnds;
  size_t fUsed = 0;
};

}  // namespace

namespace {

// Writes `value` as exactly `digits` decimal digits ending just before `end`.
void PutDigits(char* end, int value, int digits) {
  for (int i = 0; i < digits; ++i, value /= 10) *--end = static_cast<char>('0' + value % 10);
}

}  // namespace

// A section writes one of these for every date value, so the text is built
// here from the decoded parts instead of going through FormatDateTime's
// format parser and its settings snapshot. It is the text FormatDateTime
// gives for "yyyy-mm-dd hh:nn:ss.zzz": the same decoding (and the same
// EConvertError off the calendar), fixed widths (years stop at 9999), ":"
// as the settings' time separator, the other separators as they stand.
std::string DateTimeToSyncText(vcl::TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  vcl::DecodeDate(value, year, month, day);
  vcl::DecodeTime(value, hour, minute, second, msec);
  const char colon = vcl::FormatSettings().TimeSeparator;
  char text[] = "yyyy-mm-dd hh:nn:ss.zzz";
  PutDigits(text + 4, year, 4);
  PutDigits(text + 7, month, 2);
  PutDigits(text + 10, day, 2);
  PutDigits(text + 13, hour, 2);
  text[13] = colon;
  PutDigits(text + 16, minute, 2);
  text[16] = colon;
  PutDigits(text + 19, second, 2);
  PutDigits(text + 23, msec, 3);
  return std::string(text, sizeof text - 1);
}

TCsvData::TCsvData(const std::vector<std::string>& lines) : fLines(lines) {}
TCsvData::TCsvData(const vcl::TStringList& lines) : TCsvData(lines.Items()) {}

TCsvData::TCsvData(const std::vector<std::string>& lines, const std::string& section)
    : fLines(lines) {
  OpenSection(section);
}

TCsvData::TCsvData(const vcl::TStringList& lines, const std::string& section)
    : TCsvData(lines.Items(), section) {}

int TCsvData::CountRecordLines(int first) const {
  int last = first;
  while (last < static_cast<int>(fLines.size()) && !fLines[static_cast<size_t>(last)].empty()) ++last;
  return last - first;
}

void TCsvData::OpenSection(const std::string& name) {
  fSectionName.clear();
  fFirstDataLine = -1;
  fLastDataLine = -1;
  fColumnNames.clear();
  fLoaded = false;
  fPosition = 0;
  fRecordCount = 0;
  fEof = true;
  const int count = static_cast<int>(fLines.size());
  int header = -1;
  for (int i = 0; i < count; ++i) {
    std::string_view found = SectionLineName(fLines[static_cast<size_t>(i)]);
    if (!found.empty() && found == name) {
      header = i + 1;
      break;
    }
  }
  // A section line without a header line counts as not found.
  if (header < 0 || header >= count)
    throw ESectionNotFound(vcl::Format("Section \"%s\" not found", {name}));
  fSectionName = name;
  const std::string& header_line = fLines[static_cast<size_t>(header)];
  if (header_line.find('\0') != std::string::npos)
    throw vcl::EAbort(vcl::Format("Section \"%s\": the header holds a NUL byte", {name}));
  SplitSectionItems(header_line, fColumnNames);
  fFirstDataLine = header + 1;
  fRecordCount = CountRecordLines(fFirstDataLine);
  fLastDataLine = fFirstDataLine + fRecordCount - 1;
  fEof = fRecordCount == 0;
  if (fRecordCount > 0) LoadRecord();
}

void TCsvData::LoadRecord() {
  fLoaded = false;
  const std::string& line = fLines[static_cast<size_t>(fFirstDataLine + fPosition)];
  // Six bits a character at most: every value of the line together fits.
  const size_t room = line.size() / 4 * 3 + 3;
  if (fDecoded.size() < room) fDecoded.resize(room);
  // A line as the writer makes it, values joined by commas alone, is
  // decoded in one pass; any other goes by the list rules.
  if (!net::Base64DecodeList(line, ',', fDecoded.data(), fEnds)) {
    // The list rules end a line at a NUL: a value would be cut there.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr)
      throw vcl::EAbort(
          vcl::Format("Section \"%s\": record %d holds a NUL byte", {fSectionName, fPosition}));
    TRecordDecoder decoder(fDecoded, fEnds);
    SplitCleanSectionLine(line, decoder, fScratch);
  }
  if (fEnds.size() != fColumnNames.size())
    throw vcl::EAbort(vcl::Format(
        "Section \"%s\": record %d has %d values, the header %d columns",
        {fSectionName, fPosition, static_cast<int>(fEnds.size()),
         static_cast<int>(fColumnNames.size())}));
  // Value makes each string when it is first asked for; the strings are
  // reused from record to record.
  if (fValues.size() != fEnds.size()) {
    fValues.resize(fEnds.size());
    fValueLoad.assign(fEnds.size(), 0);
  }
  ++fLoadCount;
  fLoaded = true;
}

void TCsvData::First() {
  fEof = fRecordCount == 0;
  SetPosition(0);
}

void TCsvData::Next() {
  if (fPosition + 1 >= fRecordCount) {
    fEof = true;
    return;
  }
  SetPosition(fPosition + 1);
}

void TCsvData::SetPosition(int index) {
  if (index != 0 && (index < 0 || index >= fRecordCount))
    throw vcl::ERangeError(
        vcl::Format("Invalid position (Current - %d, Requested - %d, Count - %d)",
                    {fPosition, index, fRecordCount}));
  if (fRecordCount == 0) return;
  fEof = false;
  // Also reloads a record whose earlier load failed.
  if (index == fPosition && fLoaded) return;
  fPosition = index;
  LoadRecord();
}

const std::string& TCsvData::ColumnName(int index) const {
  static const std::string kNone;
  if (index < 0 || index >= ColumnCount()) return kNone;
  return fColumnNames[static_cast<size_t>(index)];
}

const std::string& TCsvData::Value(int index) const {
  static const std::string kNone;
  if (!fLoaded || index < 0 || index >= static_cast<int>(fValues.size())) return kNone;
  const size_t i = static_cast<size_t>(index);
  if (fValueLoad[i] != fLoadCount) {
    // clear and append copy straight into the room the string has kept.
    const std::string_view value = ValueView(index);
    fValues[i].clear();
    fValues[i].append(value.data(), value.size());
    fValueLoad[i] = fLoadCount;
  }
  return fValues[i];
}

std::string_view TCsvData::ValueView(int index) const {
  if (!fLoaded || index < 0 || index >= static_cast<int>(fEnds.size())) return {};
  const size_t i = static_cast<size_t>(index);
  const size_t start = i == 0 ? 0 : fEnds[i - 1];
  return std::string_view(fDecoded.data() + start, fEnds[i] - start);
}

const std::string& TCsvData::FieldByName(const std::string& name) const {
  for (size_t i = 0; i < fColumnNames.size(); ++i)
    if (vcl::SameText(fColumnNames[i], name)) return Value(static_cast<int>(i));
  return Value(-1);
}

std::string_view TCsvData::RecordLine() const {
  if (fRecordCount == 0) return {};
  return fLines[static_cast<size_t>(fFirstDataLine + fPosition)];
}

void TCsvData::IndexSections() {
  fSectionIndex.clear();
  const int count = static_cast<int>(fLines.size());
  std::vector<std::string> header;
  int i = 0;
  while (i < count) {
    std::string_view name = SectionLineName(fLines[static_cast<size_t>(i)]);
    if (name.empty() || i + 1 >= count) {
      ++i;
      continue;
    }
    SplitSectionItems(fLines[static_cast<size_t>(i + 1)], header);
    const int records = CountRecordLines(i + 2);
    fSectionIndex.push_back({std::string(name), i + 2, records, static_cast<int>(header.size())});
    i += 2 + records;
  }
  fIndexed = true;
}

int TCsvData::SectionCount() {
  if (!fIndexed) IndexSections();
  return static_cast<int>(fSectionIndex.size());
}

std::string TCsvData::SectionName(int index) {
  if (index < 0 || index >= SectionCount())
    throw vcl::ERangeError(vcl::Format("Section index out of bounds (%s)", {std::to_string(index)}));
  return fSectionIndex[static_cast<size_t>(index)].Name;
}
