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

#include <string>
#include <string_view>
#include <vector>

// Appends `items` joined by the writing rules to `line`.
void AppendSectionItems(std::string& line, const std::vector<std::string>& items);
// Appends one item, preceded by "," unless `first`; for writers that build
// their line item by item. The one-empty-item rule is the caller's.
void AppendSectionItem(std::string& line, std::string_view item, bool first);

// Receives the items of a line from SplitSectionLine, in line order.
class TSectionItemReader {
 public:
  virtual ~TSectionItemReader() = default;
  // An item whose text is known: a quoted one (doubled quotes made single)
  // or the empty item after a comma that ends the line.
  virtual void Item(std::string_view item) = 0;
  // An unquoted item begins at line[start]. Returns where it ends, which
  // must be SectionItemEnd(line, start); a reader may find that end while
  // it takes the item in.
  virtual size_t Unquoted(std::string_view line, size_t start) = 0;
};

// Where the unquoted item at line[start] ends: at the first comma or
// character of codes 0 to 32 from `start` on, else at the end of `line`.
size_t SectionItemEnd(std::string_view line, size_t start);
// True when `c` ends an unquoted item.
bool EndsSectionItem(char c);

// Splits `line` by the reading rules, handing each item to `reader`.
// `scratch` holds quoted items with doubled quotes until the next call.
void SplitSectionLine(std::string_view line, TSectionItemReader& reader, std::string& scratch);

// Splits `line` by the reading rules into `items`, which is resized to the
// number of items (its strings are reused, so a reader of many lines
// allocates little).
void SplitSectionItems(std::string_view line, std::vector<std::string>& items);
// The same without copying: each item is a view of `line`, or of `scratch`
// for a quoted item with doubled quotes inside. The views stay valid while
// `line` and `scratch` are neither changed nor freed.
void SplitSectionViews(std::string_view line, std::vector<std::string_view>& items,
                       std::string& scratch);
