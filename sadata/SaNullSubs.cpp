/*
 * Parses a list of null substitutes into name and value pairs and looks them up by column name.
 */
#include "sadata/SaNullSubs.h"

#include "vcl/StrConv.h"

namespace {

// Splits at commas outside parentheses; quotes do not count here.
std::vector<std::string_view> SplitOutsideParentheses(std::string_view text) {
  // For "a 0, b f(x, 1)" the pieces are "a 0" and " b f(x, 1)", since the second comma stands at
  // depth 1. The pieces are views into the text. A ")" with nothing open is ignored, so the depth
  // never drops below 0.
  std::vector<std::string_view> pieces;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && depth > 0) {
      --depth;
    } else if (text[i] == ',' && depth == 0) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

void TSaNullSubs::Parse(std::string_view text) {
  Clear();
  for (std::string_view raw : SplitOutsideParentheses(text)) {
    const std::string piece = vcl::Trim(raw);
    // Only the first blank splits, so a substitute may contain blanks itself.
    const size_t blank = piece.find(' ');
    if (blank == std::string::npos) continue;
    std::string name = vcl::Trim(std::string_view(piece).substr(0, blank));
    std::string substitute = vcl::Trim(std::string_view(piece).substr(blank + 1));
    if (!name.empty() && !substitute.empty()) fPairs.emplace_back(std::move(name), std::move(substitute));
  }
}

std::string TSaNullSubs::Lookup(std::string_view name) const {
  // When a name is listed twice, the first pair wins.
  for (const auto& [pair_name, substitute] : fPairs) {
    if (vcl::SameText(pair_name, name)) return substitute;
  }
  return {};
}
