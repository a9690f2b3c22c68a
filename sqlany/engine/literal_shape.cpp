/*
 * Turns a statement text into a key, where each literal that can be bound is replaced by a mark
 * byte, plus the places of those literals. ShapeStatement runs a Shaper over the tokens, which
 * tracks parenthesis depth and at most one open region and adds each accepted literal in text
 * order; the key is then stitched from the text between them. ReadLiteral later turns such a place
 * back into a value, and needs the same text that was shaped, since only offsets are kept.
 */
#include "sqlany/engine/literal_shape.h"

#include <cstdint>
#include <initializer_list>

#include "sqlany/engine/sql_lexer.h"

namespace sqlany {
namespace {

// Folds only the ASCII letters of a, so b must be given in lower case: "SELECT" matches "select",
// but no word matches a b that holds capitals.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool OneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (SameWord(word, w)) return true;
  return false;
}

bool StartsStatement(std::string_view word) {
  return OneOf(word, {"select", "insert", "update", "delete", "replace", "with", "values"});
}

// Words after which a list or clause follows whose literals stay in the text.
bool StartsList(std::string_view word) {
  return OneOf(word, {"select", "returning", "by", "limit", "offset", "over"});
}

bool StartsPattern(std::string_view word) {
  return OneOf(word, {"like", "glob", "regexp", "match", "escape"});
}

// The clauses that end a list at its level.
bool StartsClause(std::string_view word) {
  return OneOf(word, {"from", "where", "group", "having", "order", "limit", "offset", "window",
                      "union", "except", "intersect", "returning"});
}

// What ends a pattern's expression at its level, besides a clause or ",".
bool EndsExpression(std::string_view word) {
  return OneOf(word, {"and", "or", "then", "when", "else", "end"});
}

// A number of digits only that a 64-bit integer holds.
bool WholeNumber(std::string_view text, int64_t* value) {
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so v never passes INT64_MAX. With v = 922337203685477580 a next
    // digit 7 still fits (the bound is that same v), while 8 lowers the bound by one and is
    // refused.
    if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = static_cast<int64_t>(v);
  return !text.empty();
}

// Walks the tokens once, keeping the level of parentheses and the region
// (list or pattern) whose literals stay in the text.
class Shaper {
 public:
  Shaper(std::string_view sql, StatementShape* out) : sql_(sql), out_(out) {}

  // False when the text cannot be shaped at all.
  bool Run() {
    // A mark byte already in the text could not be told from one put in for a literal, so two
    // different texts might share a key.
    for (char c : sql_)
      if (c == '\0' || c == kTextLiteralMark || c == kIntegerLiteralMark) return false;
    TokenKind before = TokenKind::kSpace;  // the token just before, space or not
    for (size_t i = 0; i < sql_.size();) {
      const TokenEnd t = NextToken(sql_, i);
      const std::string_view text = sql_.substr(i, t.end - i);
      // The literal accepted on the previous step waits here until its right neighbour is known; a
      // word, for one, drops it.
      if (pending_) {  // a literal counts only when nothing is glued after it
        if (t.kind == TokenKind::kSpace || t.kind == TokenKind::kSymbol)
          out_->literals.push_back(candidate_);
        pending_ = false;
      }
      if (t.kind != TokenKind::kSpace && !Significant(t.kind, text, i, before)) return false;
      before = t.kind;
      i = t.end;
    }
    // The end of the text is as good a boundary as a space, as in "where a = 5".
    if (pending_) out_->literals.push_back(candidate_);
    return true;
  }

 private:
  bool Significant(TokenKind kind, std::string_view text, size_t offset, TokenKind before) {
    // After the closing ";" only space may follow; even another ";" makes the text unshaped.
    if (ended_) return false;  // a second statement
    if (first_) {
      first_ = false;
      if (kind != TokenKind::kWord || !StartsStatement(text)) return false;
    }
    switch (kind) {
      case TokenKind::kSymbol:
        Symbol(text);
        break;
      case TokenKind::kWord:
        Word(text);
        break;
      case TokenKind::kString:
      case TokenKind::kNumber:
        Literal(kind, text, offset, before);
        break;
      default:
        break;
    }
    return true;
  }

  void Symbol(std::string_view text) {
    if (text == "(") {
      ++depth_;
    } else if (text == ")") {
      --depth_;
      // A region ends once the parenthesis around it closes. In "a in (select 1) and b = 2" the
      // list opens at depth 1, ")" brings the depth to 0, and 2 can be bound again.
      if (region_ != Region::kNone && depth_ < region_depth_) region_ = Region::kNone;
    } else if (text == ",") {
      // A comma ends a pattern but not a list, whose next item must stay in the text too.
      if (region_ == Region::kPattern && depth_ == region_depth_) region_ = Region::kNone;
    } else if (text == ";" && depth_ == 0) {
      ended_ = true;
    }
  }

  void Word(std::string_view word) {
    if (region_ != Region::kNone && depth_ == region_depth_ &&
        (StartsClause(word) || (region_ == Region::kPattern && EndsExpression(word))))
      region_ = Region::kNone;
    // Regions do not nest: inside an open one, deeper words neither end nor replace it. In "select
    // (select 1 from t where a = 2), 3 from u" the 2 stays, as the inner "from" is at depth 1 and
    // the list at 0.
    if (region_ != Region::kNone) return;
    // Reached also by a word that has just ended a region: in "order by a limit 5", "limit" closes
    // the list of "by" and opens its own.
    if (StartsList(word)) {
      region_ = Region::kList;
    } else if (StartsPattern(word)) {
      region_ = Region::kPattern;
    } else {
      return;
    }
    region_depth_ = depth_;
  }

  void Literal(TokenKind kind, std::string_view text, size_t offset, TokenKind before) {
    if (region_ != Region::kNone) return;
    if (before != TokenKind::kSpace && before != TokenKind::kSymbol) return;
    int64_t ignored = 0;
    if (kind == TokenKind::kString ? !StringClosed(text) : !WholeNumber(text, &ignored)) return;
    candidate_ = ShapeLiteral{offset, text.size(), kind == TokenKind::kNumber};
    pending_ = true;
  }

  enum class Region { kNone, kList, kPattern };

  std::string_view sql_;
  StatementShape* out_;
  bool first_ = true;
  bool ended_ = false;
  int depth_ = 0;
  Region region_ = Region::kNone;
  // Has meaning only while region_ is not kNone.
  int region_depth_ = 0;
  bool pending_ = false;
  ShapeLiteral candidate_;
};

}  // namespace

void ShapeStatement(std::string_view sql, StatementShape* out) {
  out->key.clear();
  out->literals.clear();
  // Run may have added literals before it met what makes it fail, so they are dropped and the key
  // stays empty.
  if (!Shaper(sql, out).Run()) out->literals.clear();
  if (out->literals.empty()) return;
  size_t at = 0;
  // Relies on ascending places that do not overlap. For "select a from t where b = 12" the literal
  // has offset 26 and size 2: 26 bytes are copied, then the integer mark, and at becomes 28.
  for (const ShapeLiteral& literal : out->literals) {
    out->key.append(sql.substr(at, literal.offset - at));
    out->key.push_back(literal.integer ? kIntegerLiteralMark : kTextLiteralMark);
    at = literal.offset + literal.size;
  }
  out->key.append(sql.substr(at));
}

void ReadLiteral(std::string_view sql, const ShapeLiteral& literal, Value* out) {
  const std::string_view text = sql.substr(literal.offset, literal.size);
  if (literal.integer) {
    int64_t value = 0;
    // The result needs no test: Shaper took the literal as an integer only after the same call
    // succeeded.
    WholeNumber(text, &value);
    out->kind = Value::Kind::kInteger;
    out->integer = value;
    out->bytes.clear();
    return;
  }
  out->kind = Value::Kind::kText;
  out->bytes.clear();
  // Inside the quotes, each doubled quote taken once.
  const std::string_view inner = text.substr(1, text.size() - 2);
  for (size_t at = 0;;) {
    const size_t quote = inner.find('\'', at);
    if (quote == std::string_view::npos) {
      out->bytes.append(inner.substr(at));
      return;
    }
    // Copies up to and including the first quote of a pair, then skips the second: for it''s the
    // quote is at 2, "it'" is added, and at = 4 leaves "s".
    out->bytes.append(inner.substr(at, quote + 1 - at));
    at = quote + 2;
  }
}

}  // namespace sqlany
