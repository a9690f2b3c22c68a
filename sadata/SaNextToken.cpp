/*
 * Reads one list item at a time, tracking open quotes and parentheses on a stack so that only a
 * separator outside them ends the item.
 */
#include "sadata/SaNextToken.h"

#include <vector>

#include "vcl/StrConv.h"

std::string NextToken(std::string_view text, char separator, size_t& position, bool strict) {
  const size_t start = position < text.size() ? position : text.size();
  std::vector<char> closers;  // what closes each open group, innermost last
  size_t i = start;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes only the same quote counts. A doubled quote closes and reopens the group, so
    // 'it''s' stays whole.
    if (!closers.empty() && (closers.back() == '"' || closers.back() == '\'')) {
      if (c == closers.back()) closers.pop_back();
      continue;
    }
    if (c == '"' || c == '\'') {
      closers.push_back(c);
    } else if (c == '(') {
      // A group left open hides later separators, and the token runs to the end.
      closers.push_back(')');
    } else if (c == ')' && !closers.empty()) {
      closers.pop_back();
    } else if (c == separator && closers.empty()) {
      break;
    }
  }
  const bool at_separator = i < text.size();
  std::string token = vcl::Trim(text.substr(start, i - start));
  if (strict) {
    position = i;
    return at_separator ? token : std::string();
  }
  position = at_separator ? i + 1 : i;
  return token;
}
