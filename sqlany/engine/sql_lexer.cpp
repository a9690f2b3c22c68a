/*
 * Cuts SQL text into tokens and converts strings and names between their quoted and plain forms.
 * NextToken chooses the kind from the first bytes at a position and returns where that token ends;
 * Tokenize starts each call where the last token ended, so the token texts joined together give
 * back the input. A token takes at least one byte, which is what ends that loop. The quoting
 * helpers work on the text they are given and share no state with the scan.
 */
#include "sqlany/engine/sql_lexer.h"

#include "vcl/StrConv.h"

namespace sqlany {

bool Token::IsWord(std::string_view word) const {
  return kind == TokenKind::kWord && vcl::SameText(text, word);
}

bool Token::IsSymbol(std::string_view symbol) const {
  return kind == TokenKind::kSymbol && text == symbol;
}

namespace {

// ASCII classes, the same whatever locale the process runs in.
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one word without being decoded. The
// cast matters where plain char is signed.
bool IsWordStart(char c) {
  return IsAsciiAlpha(c) || c == '_' || c == '@' || c == '#' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsWordChar(char c) { return IsWordStart(c) || IsAsciiDigit(c) || c == '$'; }

// End of a quoted run starting at i (the opening quote); a doubled quote
// stays inside.
size_t QuotedEnd(std::string_view sql, size_t i, char quote) {
  size_t j = i + 1;
  while (j < sql.size()) {
    if (sql[j] == quote) {
      // In 'it''s' the two middle quotes are stepped over together, so the scan ends after the
      // last one.
      if (j + 1 < sql.size() && sql[j + 1] == quote) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return sql.size();
}

// Adjoining blanks and comments form one run; a result equal to i means there is none here. A line
// comment stops before its '\n', which the next round takes as a blank.
size_t SpaceEnd(std::string_view sql, size_t i) {
  size_t j = i;
  while (j < sql.size()) {
    char c = sql[j];
    if (IsAsciiSpace(c)) {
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

TokenEnd NextToken(std::string_view sql, size_t i, bool marks) {
  const char c = sql[i];
  size_t end = SpaceEnd(sql, i);
  // Comments are tried before symbols, or -- would come out as two minus signs.
  if (end != i) return {TokenKind::kSpace, end};
  if (c == '\'') return {TokenKind::kString, QuotedEnd(sql, i, '\'')};
  if (c == '"') return {TokenKind::kQuotedName, QuotedEnd(sql, i, '"')};
  if (IsWordStart(c)) {
    end = i + 1;
    while (end < sql.size() && IsWordChar(sql[end])) ++end;
    return {TokenKind::kWord, end};
  }
  if (IsAsciiDigit(c) || (c == '.' && i + 1 < sql.size() && IsAsciiDigit(sql[i + 1]))) {
    end = i + 1;
    while (end < sql.size()) {
      char d = sql[end];
      if (IsAsciiAlpha(d) || IsAsciiDigit(d) || d == '.') {
        // Letters are taken too, so 12abc is one number token. A sign belongs only after an e:
        // 1e-5 is one token, while 1-5 ends at the 1.
        ++end;
      } else if ((d == '+' || d == '-') && (sql[end - 1] == 'e' || sql[end - 1] == 'E')) {
        ++end;
      } else {
        break;
      }
    }
    return {TokenKind::kNumber, end};
  }
  if (c == '?') return {TokenKind::kParam, i + 1};
  if (c == ':' && i + 1 < sql.size() && IsWordStart(sql[i + 1])) {
    end = i + 2;
    while (end < sql.size() && IsWordChar(sql[end])) ++end;
    return {TokenKind::kParam, end};
  }
  if (marks && (c == kTextLiteralMark || c == kIntegerLiteralMark))
    return {TokenKind::kBoundLiteral, i + 1};
  if (i + 1 < sql.size()) {
    const char d = sql[i + 1];
    if ((c == '|' && d == '|') || (d == '=' && (c == '<' || c == '>' || c == '!' || c == '=')) ||
        (c == '<' && d == '>'))
      return {TokenKind::kSymbol, i + 2};
  }
  return {TokenKind::kSymbol, i + 1};
}

std::vector<Token> Tokenize(std::string_view sql, bool marks) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < sql.size();) {
    const TokenEnd next = NextToken(sql, i, marks);
    tokens.push_back(Token{next.kind, std::string(sql.substr(i, next.end - i))});
    i = next.end;
  }
  return tokens;
}

bool StringClosed(std::string_view literal) {
  if (literal.size() < 2 || literal.back() != '\'') return false;
  // Inner quotes come in pairs; the last one then closes the literal.
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] != '\'') continue;
    // A quote without a partner before the last byte means an open literal: in 'a'' the final
    // quote is half of a pair.
    if (i + 2 >= literal.size() || literal[i + 1] != '\'') return false;
    ++i;
  }
  return true;
}

std::string UnquoteString(std::string_view literal) {
  if (literal.size() < 2) return std::string();
  char quote = literal.front();
  std::string out;
  // Without a closing quote at the end, the content runs to the last byte.
  size_t end = literal.back() == quote ? literal.size() - 1 : literal.size();
  for (size_t i = 1; i < end; ++i) {
    out.push_back(literal[i]);
    if (literal[i] == quote && i + 1 < end && literal[i + 1] == quote) ++i;
  }
  return out;
}

std::string UnquoteName(const Token& token) {
  if (token.kind == TokenKind::kQuotedName) return UnquoteString(token.text);
  return token.text;
}

namespace {

// For the single quote, it's becomes 'it''s', which UnquoteString turns back.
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
