// The list rules of section text lines: how the values of a record (or the
// column names of a header) are joined into one line and split back.
//
// Writing: items are joined with ","; an item is enclosed in double quotes,
// each inner quote doubled, when a blank or control character (codes 1 to
// 32), a double quote or a comma comes before its first NUL; other items,
// the empty one included, stand as they are. A list of exactly one empty
// item is written as two double quotes.
//
// Reading: a line ends at its end or at its first NUL. Leading characters
// of codes 1 to 32 are skipped. A quoted item runs to the next single
// double quote (doubled quotes give one; an unterminated item runs to the
// end of the line); any other item runs up to the next comma or character
// of codes 0 to 32. After an item, codes 1 to 32 are skipped; a comma that
// ends the line adds an empty item; a comma and the blanks after it are
// skipped. An empty line gives no items. Reading never goes past the line,
// whatever it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends `items` joined by the writing rules to `line`.
void AppendSectionItems(std::string& line, const std::vector<std::string>& items);
// Appends one item, preceded by "," unless `first`; for writers that build
// their line item by item. The one-empty-item rule is the caller's.
void AppendSectionItem(std::string& line, std::string_view item, bool first);

// The characters that end an unquoted item: codes 0 to 32 and ",". Bytes,
// not bools, so that four of them are or-ed without a branch.
namespace section_list {
constexpr std::array<uint8_t, 256> MakeItemEnds() {
  std::array<uint8_t, 256> ends{};
  for (int c = 0; c <= 32; ++c) ends[static_cast<size_t>(c)] = 1;
  ends[static_cast<size_t>(',')] = 1;
  return ends;
}
inline constexpr std::array<uint8_t, 256> kItemEnds = MakeItemEnds();
inline bool IsBlank(char c) { return c >= 1 && c <= 32; }  // codes 1 to 32
}  // namespace section_list

// True when `c` ends an unquoted item.
inline bool EndsSectionItem(char c) {
  return section_list::kItemEnds[static_cast<unsigned char>(c)] != 0;
}
// Where the unquoted item at line[start] ends: at the first comma or
// character of codes 0 to 32 from `start` on, else at the end of `line`.
size_t SectionItemEnd(std::string_view line, size_t start);

// Splits `line`, which holds no NUL, by the reading rules, handing each
// item to `reader`, which has two members:
//   void Item(std::string_view item): an item whose text is known: a
//     quoted one (doubled quotes made single) or the empty item after a
//     comma that ends the line;
//   size_t Unquoted(std::string_view line, size_t start): an unquoted item
//     begins at line[start]; returns where it ends, which must be
//     SectionItemEnd(line, start) (a reader may find that end while it
//     takes the item in).
// `scratch` holds quoted items with doubled quotes until the next call.
template <typename Reader>
void SplitCleanSectionLine(std::string_view line, Reader& reader, std::string& scratch) {
  using section_list::IsBlank;
  scratch.clear();
  const size_t end = line.size();
  size_t p = 0;
  while (p < end && IsBlank(line[p])) ++p;
  while (p < end) {
    if (line[p] != '"') {
      p = reader.Unquoted(line, p);
    } else {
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
    }
    while (p < end && IsBlank(line[p])) ++p;
    if (p < end && line[p] == ',') {
      if (p + 1 == end) reader.Item({});  // "a," ends with an empty item
      ++p;
      while (p < end && IsBlank(line[p])) ++p;
    }
  }
}

// The same for any line: it ends at its first NUL.
template <typename Reader>
void SplitSectionLine(std::string_view line, Reader& reader, std::string& scratch) {
  SplitCleanSectionLine(line.substr(0, line.find('\0')), reader, scratch);
}

// Splits `line` by the reading rules into `items`, which is resized to the
// number of items (its strings are reused, so a reader of many lines
// allocates little).
void SplitSectionItems(std::string_view line, std::vector<std::string>& items);
// The same without copying: each item is a view of `line`, or of `scratch`
// for a quoted item with doubled quotes inside. The views stay valid while
// `line` and `scratch` are neither changed nor freed.
void SplitSectionViews(std::string_view line, std::vector<std::string_view>& items,
                       std::string& scratch);
