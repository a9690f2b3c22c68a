/*
 * Builds section text in memory: the section line and the column header come first, then one line
 * per row and a closing empty line. The header stays plain even when the values are encoded.
 */
#include "lib/SectionText.h"

#include "lib/SectionList.h"
#include "net/Base64.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"

namespace {

// One line by the list rules, with the one-empty-item rule.
std::string SectionLine(const std::vector<std::string>& items) {
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string line;
  AppendSectionItems(line, items);
  return line;
}

}  // namespace

std::string SectionText(const std::string& name, const std::vector<std::string>& columns,
                        const std::vector<TSectionRow>& rows, bool encode) {
  std::string text = "#Section - " + name + "\r\n" + SectionLine(columns) + "\r\n";
  for (const TSectionRow& row : rows) {
    // Checked before the row is joined; the exception discards the text built so far, so a caller
    // gets a whole section or nothing.
    if (row.size() != columns.size())
      throw vcl::Exception(vcl::Format("Section \"%s\": a row of %d values for %d columns",
                                       {name, static_cast<int>(row.size()),
                                        static_cast<int>(columns.size())}));
    if (!encode) {
      text += SectionLine(row) + "\r\n";
      continue;
    }
    TSectionRow encoded;
    encoded.reserve(row.size());
    // An empty value encodes to an empty text, so a one-column row holding it still becomes two
    // quotes, not the empty line that ends a section.
    for (const std::string& value : row) encoded.push_back(net::Base64Encode(value));
    text += SectionLine(encoded) + "\r\n";
  }
  return text + "\r\n";
}
