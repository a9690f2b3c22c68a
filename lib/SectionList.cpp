#include "lib/SectionList.h"

#include <array>

namespace {

bool IsBlank(char c) { return c >= 1 && c <= 32; }  // codes 1 to 32

// The characters that end an unquoted item: codes 0 to 32 and ",".
constexpr std::array<bool, 256> MakeItemEnds() {
  std::array<bool, 256> ends{};
  for (int c = 0; c <= 32; ++c) ends[static_cast<size_t>(c)] = true;
  ends[static_cast<size_t>(',')] = true;
  return ends;
}
constexpr std::array<bool, 256> kItemEnds = MakeItemEnds();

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

void SplitSectionViews(std::string_view line, std::vector<std::string_view>& items,
                       std::string& scratch) {
  line = line.substr(0, line.find('\0'));
  items.clear();
  scratch.clear();
  // Unquoted text is never longer than the line: views into `scratch` are
  // never moved by a reallocation.
  scratch.reserve(line.size());
  const size_t end = line.size();
  size_t p = 0;
  while (p < end && IsBlank(line[p])) ++p;
  while (p < end) {
    if (line[p] == '"') {
      ++p;
      const size_t start = p;
      size_t quote = line.find('"', p);
      if (quote == std::string_view::npos) {  // unterminated: to the end
        items.push_back(line.substr(start));
        p = end;
      } else if (quote + 1 >= end || line[quote + 1] != '"') {  // no doubled quote
        items.push_back(line.substr(start, quote - start));
        p = quote + 1;
      } else {
        const size_t from = scratch.size();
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
        items.push_back(std::string_view(scratch).substr(from));
      }
    } else {
      const size_t start = p;
      // Four characters a step while none of them ends the item.
      const auto* u = reinterpret_cast<const unsigned char*>(line.data());
      while (p + 4 <= end && !(kItemEnds[u[p]] | kItemEnds[u[p + 1]] | kItemEnds[u[p + 2]] | kItemEnds[u[p + 3]]))
        p += 4;
      while (p < end && !kItemEnds[u[p]]) ++p;
      items.push_back(line.substr(start, p - start));
    }
    while (p < end && IsBlank(line[p])) ++p;
    if (p < end && line[p] == ',') {
      if (p + 1 == end) items.push_back({});  // "a," ends with an empty item
      ++p;
      while (p < end && IsBlank(line[p])) ++p;
    }
  }
}

void SplitSectionItems(std::string_view line, std::vector<std::string>& items) {
  std::vector<std::string_view> views;
  std::string scratch;
  SplitSectionViews(line, views, scratch);
  items.resize(views.size());
  for (size_t i = 0; i < views.size(); ++i) items[i].assign(views[i]);
}
