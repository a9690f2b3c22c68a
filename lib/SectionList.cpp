#include "lib/SectionList.h"

namespace {

bool IsBlank(char c) { return c >= 1 && c <= 32; }  // codes 1 to 32

bool NeedsQuotes(std::string_view item) {
  for (char c : item) {
    if (c == '\0') return false;
    if (IsBlank(c) || c == '"' || c == ',') return true;
  }
  return false;
}

// The next item to fill: reuses the strings the list already holds.
std::string& NextItem(std::vector<std::string>& items, size_t& count) {
  if (count == items.size()) items.emplace_back();
  std::string& item = items[count++];
  item.clear();
  return item;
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

void SplitSectionItems(std::string_view line, std::vector<std::string>& items) {
  line = line.substr(0, line.find('\0'));
  const size_t end = line.size();
  size_t count = 0;
  size_t p = 0;
  while (p < end && IsBlank(line[p])) ++p;
  while (p < end) {
    std::string& item = NextItem(items, count);
    if (line[p] == '"') {
      ++p;
      for (;;) {
        size_t quote = line.find('"', p);
        if (quote == std::string_view::npos) {  // unterminated: to the end
          item.append(line.substr(p));
          p = end;
          break;
        }
        item.append(line.substr(p, quote - p));
        p = quote + 1;
        if (p < end && line[p] == '"') {  // a doubled quote
          item += '"';
          ++p;
          continue;
        }
        break;
      }
    } else {
      size_t start = p;
      while (p < end && line[p] != ',' && static_cast<unsigned char>(line[p]) > 32) ++p;
      item.append(line.substr(start, p - start));
    }
    while (p < end && IsBlank(line[p])) ++p;
    if (p < end && line[p] == ',') {
      if (p + 1 == end) NextItem(items, count);  // "a," ends with an empty item
      ++p;
      while (p < end && IsBlank(line[p])) ++p;
    }
  }
  items.resize(count);
}
