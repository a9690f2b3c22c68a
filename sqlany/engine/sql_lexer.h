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
  // The mark of a literal that a statement's shape sends as a bound value
  // (literal_shape.h); only where marks are asked for.
  kBoundLiteral,
};

// The marks a statement's shape puts in place of a string literal and of a
// whole-number literal. A text holding either byte is never shaped, so a
// shape reads back unambiguously.
inline constexpr char kTextLiteralMark = '\x01';
inline constexpr char kIntegerLiteralMark = '\x02';

struct Token {
  TokenKind kind;
  std::string text;

  bool IsWord(std::string_view word) const;  // a kWord equal without case
  bool IsSymbol(std::string_view symbol) const;
  bool Significant() const { return kind != TokenKind::kSpace; }
};

// Where the token starting at sql[i] (i < sql.size()) ends, and its kind.
// Never fails: an unterminated quote or comment runs to the end of the
// text. With `marks`, the two literal marks are kBoundLiteral tokens.
struct TokenEnd {
  TokenKind kind;
  size_t end;
};
TokenEnd NextToken(std::string_view sql, size_t i, bool marks = false);

// Every token of sql, as NextToken finds them.
std::vector<Token> Tokenize(std::string_view sql, bool marks = false);

// Whether a string literal token is closed by its own quote (an
// unterminated one runs to the end of the text).
bool StringClosed(std::string_view literal);

// The value of a 'literal' with doubled quotes undone.
std::string UnquoteString(std::string_view literal);
// A name without its double quotes (a plain word unchanged).
std::string UnquoteName(const Token& token);
// 'text' with inner quotes doubled.
std::string QuoteString(std::string_view text);
// "name" with inner double quotes doubled.
std::string QuoteName(std::string_view name);

}  // namespace sqlany
