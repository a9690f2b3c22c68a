#include "lib/SectionList.h"

#include <array>
#include <cstdint>

namespace {

bool IsBlank(char c) { return c >= 1 && c <= 32; }  // codes 1 to 32

// The characters that end an unquoted item: codes 0 to 32 and ",". Bytes,
// not bools, so that four of them are or-ed without a branch.
constexpr std::array<uint8_t, 256> MakeItemEnds() {
  std::array<uint8_t, 256> ends{};
  for (int c = 0; c <= 32; ++c) ends[static_cast<size_t>(c)] = 1;
  ends[static_cast<size_t>(',')] = 1;
  return ends;
}
constexpr std::array<uint8_t, 256> kItemEnds = MakeItemEnds();

bool NeedsQuotes(std::string_view item) {
  for (char c : item) {
    if (c == '\0') return false;
    if (IsBlank(c) || c == '"' || c == ',') return true;
  }
  return false;
}

}  // namespace

void AppendSectionItem(std::string& line, std::string_view item, bool first) {
  if (!first) line += ',';
  if (!NeedsQuotes(item)) {
    line += item;
    return;
  }
  line += '"';
  for (char c : item) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void AppendSectionItems(std::string& line, const std::vector<std::string>& items) {
  if (items.size() == 1 && items[0].empty()) {
    line += "\"\"";
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) AppendSectionItem(line, items[i], i == 0);
}

size_t SectionItemEnd(std::string_view line, size_t start) {
  const size_t end = line.size();
  size_t p = start;
  // Four characters a step while none of them ends the item.
  const auto* u = reinterpret_cast<const unsigned char*>(line.data());
  while (p + 4 <= end && !(kItemEnds[u[p]] | kItemEnds[u[p + 1]] | kItemEnds[u[p + 2]] | kItemEnds[u[p + 3]]))
    p += 4;
  while (p < end && !kItemEnds[u[p]]) ++p;
  return p;
}

bool EndsSectionItem(char c) { return kItemEnds[static_cast<unsigned char>(c)] != 0; }

void SplitSectionLine(std::string_view line, TSectionItemReader& reader, std::string& scratch) {
  line = line.substr(0, line.find('\0'));
  scratch.clear();
  const size_t end = line.size();
  size_t p = 0;
  while (p < end && IsBlank(line[p])) ++p;
  while (p < end) {
    if (line[p] == '"') {
      ++p;
      const size_t start = p;
      size_t quote = line.find('"', p);
      if (quote == std::string_view::npos) {  // unterminated: to the end
        reader.Item(line.substr(start));
        p = end;
      } else if (quote + 1 >= end || line[quote + 1] != '"') {  // no doubled quote
        reader.Item(line.substr(start, quote - start));
        p = quote + 1;
      } else {
        scratch.clear();
        for (;;) {
          if (quote == std::string_view::npos) {
            scratch.append(line.substr(p));
            p = end;
            break;
          }
          scratch.append(line.substr(p, quote - p));
          p = quote + 1;
          if (p < end && line[p] == '"') {  // a doubled quote
            scratch += '"';
            ++p;
            quote = line.find('"', p);
            continue;
          }
          break;
        }
        reader.Item(scratch);
      }
    } else {
      p = reader.Unquoted(line, p);
    }
    while (p < end && IsBlank(line[p])) ++p;
    if (p < end && line[p] == ',') {
      if (p + 1 == end) reader.Item({});  // "a," ends with an empty item
      ++p;
      while (p < end && IsBlank(line[p])) ++p;
    }
  }
}

namespace {

// Keeps the items as views of the line, or of copies in `scratch` for
// quoted ones with doubled quotes.
class TViewCollector : public TSectionItemReader {
 public:
  TViewCollector(std::vector<std::string_view>& items, std::string& kept) : fItems(items), fKept(kept) {}
  void Item(std::string_view item) override {
    // `fKept` has room for the whole line: a view into it never moves.
    const size_t from = fKept.size();
    fKept.append(item);
    fItems.push_back(std::string_view(fKept).substr(from));
  }
  size_t Unquoted(std::string_view line, size_t start) override {
    const size_t end = SectionItemEnd(line, start);
    fItems.push_back(line.substr(start, end - start));
    return end;
  }

 private:
  std::vector<std::string_view>& fItems;
  std::string& fKept;
};

}  // namespace

void SplitSectionViews(std::string_view line, std::vector<std::string_view>& items,
                       std::string& scratch) {
  items.clear();
  scratch.clear();
  // Quoted items are never longer, together, than the line; without a
  // quote only empty items are kept there.
  if (line.find('"') != std::string_view::npos) scratch.reserve(line.size());
  std::string quoted;
  TViewCollector collector(items, scratch);
  SplitSectionLine(line, collector, quoted);
}

void SplitSectionItems(std::string_view line, std::vector<std::string>& items) {
  std::vector<std::string_view> views;
  std::string scratch;
  SplitSectionViews(line, views, scratch);
  items.resize(views.size());
  for (size_t i = 0; i < views.size(); ++i) items[i].assign(views[i]);
}
