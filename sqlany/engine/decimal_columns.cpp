/*
 * Edits a token list so that decimal columns are declared as text with the decimal collation.
 * Rewriter first indexes the tokens that matter, then walks the statement and passes each column's
 * range to Definition. Definition only notes what to insert and where; Run applies the notes at
 * the end, because an insertion made earlier would shift the positions in sig_. Statements and
 * columns it does not recognise keep their tokens as they are.
 */
#include "sqlany/engine/decimal_columns.h"

#include <algorithm>
#include <utility>

#include "sqlany/engine/column_types.h"
#include "sqlany/engine/decimal_functions.h"

namespace sqlany {
namespace {

// Words that end a column's type and start its constraints.
bool EndsType(const Token& t) {
  // Without these, "decimal not null" would be read as a type of three words.
  static const char* const kWords[] = {"constraint", "primary", "not",        "null",
                                       "unique",     "check",   "default",    "collate",
                                       "references", "as",      "generated",  "identity",
                                       "autoincrement"};
  for (const char* word : kWords)
    if (t.IsWord(word)) return true;
  return false;
}

bool IsName(const Token& t) { return t.kind == TokenKind::kWord || t.kind == TokenKind::kQuotedName; }

class Rewriter {
 public:
  // For "create", space, "table" sig_ is {0, 2}, so the parsing below can look at neighbours
  // without meeting spaces.
  explicit Rewriter(std::vector<Token>* tokens) : tokens_(*tokens) {
    for (size_t i = 0; i < tokens_.size(); ++i)
      if (tokens_[i].Significant()) sig_.push_back(i);
  }

  std::vector<std::string> Run() {
    if (Word(0, "create")) {
      CreateTable();
    } else if (Word(0, "alter") && Word(1, "table")) {
      // In "alter table t add column c decimal" the name is at 2, "add" at 3 and the definition
      // starts at 5.
      size_t at = SkipName(2);
      if (!Word(at, "add")) return {};
      if (Word(++at, "column")) ++at;
      Definition(at, sig_.size());
    }
    // Inserted from the back, so the indices noted stay right.
    std::sort(inserts_.begin(), inserts_.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [at, added] : inserts_)
      tokens_.insert(tokens_.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return std::move(rewritten_);
  }

 private:
  // Null past the end, so Word and Symbol answer false there and callers may look ahead freely.
  const Token* At(size_t s) const { return s < sig_.size() ? &tokens_[sig_[s]] : nullptr; }
  bool Word(size_t s, const char* word) const { return At(s) && At(s)->IsWord(word); }
  bool Symbol(size_t s, const char* symbol) const { return At(s) && At(s)->IsSymbol(symbol); }

  // Past "name" or "owner.name" starting at s.
  size_t SkipName(size_t s) const { return Symbol(s + 1, ".") ? s + 3 : s + 1; }

  // The significant index of the ")" that closes the "(" at s, or the end.
  size_t Closing(size_t s) const {
    int depth = 0;
    for (; s < sig_.size(); ++s) {
      if (Symbol(s, "(")) ++depth;
      if (Symbol(s, ")") && --depth == 0) return s;
    }
    return sig_.size();
  }

  void CreateTable() {
    size_t at = 1;
    if (Word(at, "temp") || Word(at, "temporary")) ++at;
    if (!Word(at, "table")) return;
    ++at;
    if (Word(at, "if") && Word(at + 1, "not") && Word(at + 2, "exists")) at += 3;
    at = SkipName(at);
    if (!Symbol(at, "(")) return;  // CREATE TABLE ... AS SELECT
    const size_t close = Closing(at);
    size_t begin = at + 1;
    int depth = 0;
    for (size_t s = begin; s < close; ++s) {
      if (Symbol(s, "(")) ++depth;
      if (Symbol(s, ")")) --depth;
      // In "a decimal(10,2), b int" the comma inside the parentheses is at depth 1 and does not
      // split the column.
      if (depth == 0 && Symbol(s, ",")) {
        Definition(begin, s);
        begin = s + 1;
      }
    }
    // The last definition has no comma after it.
    Definition(begin, close);
  }

  // One column definition (or table constraint) in significant indices
  // [begin, end).
  void Definition(size_t begin, size_t end) {
    if (begin >= end || !IsName(*At(begin))) return;
    for (const char* word : {"constraint", "primary", "unique", "check", "foreign"})
      if (Word(begin, word)) return;
    // A generated column stores no value written to it: left as it is.
    for (size_t k = begin + 1; k < end; ++k)
      if (Word(k, "generated") || (Word(k, "as") && Symbol(k + 1, "("))) return;
    size_t s = begin + 1;
    std::string type;
    size_t last_word = 0;
    while (s < end && At(s)->kind == TokenKind::kWord && !EndsType(*At(s))) {
      type += At(s)->text + " ";
      last_word = s++;
    }
    // A type ending in "text" is already exact, so running the rewrite again changes nothing. The
    // empty test comes first because last_word is not set without a type word.
    if (type.empty() || At(last_word)->IsWord("text")) return;
    size_t type_end = last_word;
    if (s < end && Symbol(s, "(")) {
      // An unclosed "(" makes Closing run past this definition; the minimum keeps the range inside
      // it.
      type_end = std::min(Closing(s), end - 1);
      for (size_t k = s; k <= type_end; ++k) type += At(k)->text + " ";
    }
    ColumnType declared;
    if (!TypeFromDeclaration(type, &declared) || declared.code != 484) return;
    const Token space{TokenKind::kSpace, " "};
    std::vector<Token> text = {space, Token{TokenKind::kWord, "text"}};
    std::vector<Token> collate = {space, Token{TokenKind::kWord, "COLLATE"}, space,
                                  Token{TokenKind::kWord, kDecimalCollation}};
    // "decimal(10,2)" becomes "decimal text(10,2) COLLATE sa_decimal", with two insertions around
    // the parentheses. Plain "decimal" becomes "decimal text COLLATE sa_decimal" with one.
    if (type_end == last_word) {  // no "(p,s)": both follow the words
      text.insert(text.end(), collate.begin(), collate.end());
    } else {
      inserts_.push_back({sig_[type_end] + 1, std::move(collate)});
    }
    // sig_ turns the significant index into a position in the full token list; adding 1 puts the
    // text right behind the word.
    inserts_.push_back({sig_[last_word] + 1, std::move(text)});
    rewritten_.push_back(UnquoteName(*At(begin)));
  }

  std::vector<Token>& tokens_;
  std::vector<size_t> sig_;  // indices of the significant tokens
  // Position in the full token list, before any insertion, and the tokens to put there.
  std::vector<std::pair<size_t, std::vector<Token>>> inserts_;
  std::vector<std::string> rewritten_;
};

}  // namespace

std::vector<std::string> DeclareDecimalColumnsExact(std::vector<Token>* tokens) {
  return Rewriter(tokens).Run();
}

}  // namespace sqlany
