// Splits SQL text into tokens, keeping every byte, so statements can be
// rewritten token by token and put back together unchanged elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sqlany {

enum class TokenKind {
  kSpace,       // blanks, line ends and comments
  kWord,        // identifier or keyword, may start with @ or #
  kQuotedName,  // "identifier" (text keeps the quotes)
  kString,      // 'literal' (text keeps the quotes)
  kNumber,
  kParam,       // ? or :name (a host variable)
  kSymbol,      // any other single character, or || <= >= <> != ==
};

struct Token {
  TokenKind kind;
  std::string text;

  bool IsWord(std::string_view word) const;  // a kWord equal without case
  bool IsSymbol(std::string_view symbol) const;
  bool Significant() const { return kind != TokenKind::kSpace; }
};

// Never fails: an unterminated quote or comment runs to the end of the text.
std::vector<Token> Tokenize(std::string_view sql);

// The value of a 'literal' with doubled quotes undone.
std::string UnquoteString(std::string_view literal);
// A name without its double quotes (a plain word unchanged).
std::string UnquoteName(const Token& token);
// 'text' with inner quotes doubled.
std::string QuoteString(std::string_view text);
// "name" with inner double quotes doubled.
std::string QuoteName(std::string_view name);

}  // namespace sqlany
