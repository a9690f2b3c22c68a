#include "lib/SectionList.h"

namespace {

using section_list::IsBlank;
using section_list::kItemEnds;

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

namespace {

// Keeps the items as views of the line, or of copies in `scratch` for
// quoted ones with doubled quotes.
class TViewCollector {
 public:
  TViewCollector(std::vector<std::string_view>& items, std::string& kept) : fItems(items), fKept(kept) {}
  void Item(std::string_view item) {
    // `fKept` has room for the whole line: a view into it never moves.
    const size_t from = fKept.size();
    fKept.append(item);
    fItems.push_back(std::string_view(fKept).substr(from));
  }
  size_t Unquoted(std::string_view line, size_t start) {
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
