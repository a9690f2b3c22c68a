/*
 * Encloses text in a quote character and doubles that character inside, adding quotes to a
 * connection value only when its content needs them.
 */
#include "vcl/Quoting.h"

#include <cctype>

namespace vcl {

std::string QuotedStr(std::string_view value) { return AnsiQuotedStr(value, '\''); }

std::string AnsiQuotedStr(std::string_view value, char quote) {
  std::string out(1, quote);
  for (char c : value) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

std::string QuoteConnectValue(std::string_view value) {
  // The empty test comes first because front() and back() need a character.
  const bool needs_quotes =
      !value.empty() && (value.find_first_of(";\"'") != std::string_view::npos ||
                         std::isspace(static_cast<unsigned char>(value.front())) ||
                         std::isspace(static_cast<unsigned char>(value.back())));
  return needs_quotes ? AnsiQuotedStr(value, '"') : std::string(value);
}

}  // namespace vcl
