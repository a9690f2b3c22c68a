/*
 * Rewrites a statement in one pass, copying characters through and exchanging each unquoted
 * placeholder for a question mark while collecting its name.
 */
#include "sadata/SaParamText.h"

#include "vcl/StrConv.h"

bool SaIsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

TSaParamText SaScanParams(std::string_view text) {
  const std::string source = vcl::Trim(text);
  TSaParamText result;
  result.Sql.reserve(source.size());
  bool in_quotes = false;
  size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    // A doubled quote within a literal toggles twice, so the scan is still inside the literal
    // after it.
    if (c == '\'') in_quotes = !in_quotes;
    const bool starts_name = !in_quotes && c == ':' && i + 1 < source.size() &&
                             SaIsNameChar(source[i + 1]);
    if (!starts_name) {
      result.Sql += c;
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < source.size() && SaIsNameChar(source[end])) ++end;
    result.Names.push_back(vcl::UpperCase(std::string_view(source).substr(i + 1, end - i - 1)));
    // The blank goes in whatever follows the name: ":id,:x" becomes "? ,? ".
    result.Sql += "? ";
    i = end;
  }
  return result;
}
