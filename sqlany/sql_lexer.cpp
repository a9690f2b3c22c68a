/*
 * Cuts SQL text into typed tokens in one pass from left to right, and converts names and strings
 * to and from their quoted form. At each position Tokenize tries blanks and comments first, then
 * picks the kind from the first character. The helpers return the index just past a run, which is
 * where the next token starts, so no character is lost or read twice. The quoting functions work
 * on single values and keep no state.
 */
#include "sqlany/sql_lexer.h"

#include <cctype>

#include "vcl/StrConv.h"

namespace sqlany {

// The kind is checked too, so a quoted name such as "select" never passes for the keyword.
bool Token::IsWord(std::string_view word) const {
  return kind == TokenKind::kWord && vcl::SameText(text, word);
}

bool Token::IsSymbol(std::string_view symbol) const {
  return kind == TokenKind::kSymbol && text == symbol;
}

namespace {

// Bytes from 0x80 up count as letters, which keeps UTF-8 names in one piece. The cast is needed
// because isalpha is undefined for negative char values.
bool IsWordStart(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalpha(u) || c == '_' || c == '@' || c == '#' || u >= 0x80;
}

bool IsWordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80;
}

// End of a quoted run starting at i (the opening quote); a doubled quote
// stays inside.
size_t QuotedEnd(std::string_view sql, size_t i, char quote) {
  size_t j = i + 1;
  while (j < sql.size()) {
    if (sql[j] == quote) {
      if (j + 1 < sql.size() && sql[j + 1] == quote) {
        // Steps over both quotes of a pair, so 'it''s' ends at its last quote and not in the
        // middle.
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return sql.size();
}

// Takes any mix of blanks and comments as one run. Returns i itself when there is none, which is
// how Tokenize knows to look for another kind.
size_t SpaceEnd(std::string_view sql, size_t i) {
  size_t j = i;
  while (j < sql.size()) {
    char c = sql[j];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++j;
    } else if ((c == '-' && j + 1 < sql.size() && sql[j + 1] == '-') ||
               (c == '/' && j + 1 < sql.size() && sql[j + 1] == '/')) {
      while (j < sql.size() && sql[j] != '\n') ++j;
    } else if (c == '/' && j + 1 < sql.size() && sql[j + 1] == '*') {
      size_t end = sql.find("*/", j + 2);
      j = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  return j;
}

}  // namespace

std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    size_t end = SpaceEnd(sql, i);
    TokenKind kind = TokenKind::kSpace;
    if (end == i) {
      if (c == '\'') {
        kind = TokenKind::kString;
        end = QuotedEnd(sql, i, '\'');
      } else if (c == '"') {
        kind = TokenKind::kQuotedName;
        end = QuotedEnd(sql, i, '"');
      } else if (IsWordStart(c)) {
        kind = TokenKind::kWord;
        end = i + 1;
        while (end < sql.size() && IsWordChar(sql[end])) ++end;
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i + 1 < sql.size() &&
                  std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
        kind = TokenKind::kNumber;
        end = i + 1;
        while (end < sql.size()) {
          char d = sql[end];
          if (std::isalnum(static_cast<unsigned char>(d)) || d == '.') {
            ++end;
          } else if ((d == '+' || d == '-') &&
                     (sql[end - 1] == 'e' || sql[end - 1] == 'E')) {
            ++end;
          } else {
            break;
          }
        }
      } else if (c == '?') {
        kind = TokenKind::kParam;
        end = i + 1;
      } else if (c == ':' && i + 1 < sql.size() && IsWordStart(sql[i + 1])) {
        kind = TokenKind::kParam;
        end = i + 2;
        while (end < sql.size() && IsWordChar(sql[end])) ++end;
      } else {
        kind = TokenKind::kSymbol;
        end = i + 1;
        if (i + 1 < sql.size()) {
          std::string_view two = sql.substr(i, 2);
          if (two == "||" || two == "<=" || two == ">=" || two == "<>" ||
              two == "!=" || two == "==")
            end = i + 2;
        }
      }
    }
    // Every branch leaves end past i, so the loop always advances.
    tokens.push_back(Token{kind, std::string(sql.substr(i, end - i))});
    i = end;
  }
  return tokens;
}

std::string UnquoteString(std::string_view literal) {
  if (literal.size() < 2) return std::string();
  char quote = literal.front();
  std::string out;
  // Without a closing quote, the text is kept up to its last character.
  size_t end = literal.back() == quote ? literal.size() - 1 : literal.size();
  for (size_t i = 1; i < end; ++i) {
    out.push_back(literal[i]);
    // Skips the second quote of a pair; the bound at end keeps the closing quote out of it.
    if (literal[i] == quote && i + 1 < end && literal[i + 1] == quote) ++i;
  }
  return out;
}

std::string UnquoteName(const Token& token) {
  if (token.kind == TokenKind::kQuotedName) return UnquoteString(token.text);
  return token.text;
}

namespace {

std::string Quote(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  return out;
}

}  // namespace

std::string QuoteString(std::string_view text) { return Quote(text, '\''); }

std::string QuoteName(std::string_view name) { return Quote(name, '"'); }

}  // namespace sqlany
