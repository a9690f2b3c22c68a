/*
 * Splits client SQL into commands and rewrites them for SQLite, working on tokens instead of raw
 * text. ParseBatch cuts the token stream at semicolons and has Classify name each command from its
 * first words; Translate then runs a Translator over one command. The Translator moves a cursor
 * forward through the tokens, appends to the output text and adds a Binding for each placeholder
 * it writes, so the order of the bindings matches the ?N numbers. Batch parameters are numbered
 * across commands: ParseBatch stores where each command starts and the Translator counts on from
 * there.
 */
#include "sqlany/engine/dialect.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "sqlany/engine/decimal_columns.h"
#include "sqlany/engine/decimal_number.h"
#include "vcl/StrConv.h"

namespace sqlany {
namespace {

bool WordAt(const std::vector<const Token*>& sig, size_t i, std::string_view word) {
  return i < sig.size() && sig[i]->IsWord(word);
}

CommandKind Classify(const std::vector<const Token*>& sig) {
  if (sig.empty()) return CommandKind::kEmpty;
  // The VARIABLE forms must be tested before the general CREATE and DROP below, which would
  // otherwise claim them as DDL.
  if (WordAt(sig, 0, "create") && WordAt(sig, 1, "variable")) return CommandKind::kCreateVariable;
  if (WordAt(sig, 0, "drop") && WordAt(sig, 1, "variable")) return CommandKind::kDropVariable;
  if (WordAt(sig, 0, "create") || WordAt(sig, 0, "alter") || WordAt(sig, 0, "drop"))
    return CommandKind::kDdl;
  if (WordAt(sig, 0, "set")) {
    if (WordAt(sig, 1, "option") || (WordAt(sig, 1, "temporary") && WordAt(sig, 2, "option")))
      return CommandKind::kSetOption;
    return CommandKind::kSetVariable;
  }
  // BEGIN counts as a transaction start alone or before TRAN[SACTION]; followed by anything else
  // it falls through to kSql, as does ROLLBACK TO.
  if (WordAt(sig, 0, "begin") &&
      (sig.size() == 1 || WordAt(sig, 1, "tran") || WordAt(sig, 1, "transaction")))
    return CommandKind::kBeginTransaction;
  if (WordAt(sig, 0, "commit")) return CommandKind::kCommit;
  if (WordAt(sig, 0, "rollback") && !WordAt(sig, 1, "to")) return CommandKind::kRollback;
  if (WordAt(sig, 0, "savepoint")) return CommandKind::kSavepoint;
  if (WordAt(sig, 0, "message")) return CommandKind::kMessage;
  if (WordAt(sig, 0, "grant") && WordAt(sig, 1, "connect")) return CommandKind::kGrantConnect;
  return CommandKind::kSql;
}

bool IsName(const Token* t) {
  return t->kind == TokenKind::kWord || t->kind == TokenKind::kQuotedName;
}

// Index in `tokens` of the next / previous significant token, or npos.
constexpr size_t kNone = static_cast<size_t>(-1);

// Passing kNone starts the search at token 0, because kNone + 1 wraps to zero; InsertColumnList
// relies on this.
size_t NextSig(const std::vector<Token>& tokens, size_t i) {
  for (size_t j = i + 1; j < tokens.size(); ++j)
    if (tokens[j].Significant()) return j;
  return kNone;
}

// Declared type of one select item, "" when not plain.
std::string ItemType(const std::vector<const Token*>& item, const NameContext& names) {
  if (item.size() == 1 && item[0]->kind == TokenKind::kWord) {
    std::string name = vcl::LowerCase(item[0]->text);
    if (names.IsVariable(name)) return names.VariableType(name);
    return "";
  }
  // The shortest cast has six tokens: CAST ( x AS type ).
  if (item.size() < 6 || !item[0]->IsWord("cast") || !item[1]->IsSymbol("(")) return "";
  int depth = 0;
  size_t as = 0, close = 0;
  for (size_t i = 1; i < item.size(); ++i) {
    if (item[i]->IsSymbol("(")) ++depth;
    if (item[i]->IsSymbol(")") && --depth == 0) {
      close = i;
      break;
    }
    // Depth 1 is the outer cast's own level, so in CAST(CAST(a AS int) AS char) the inner AS at
    // depth 2 is passed over and the type is "char".
    if (depth == 1 && item[i]->IsWord("as")) as = i;
  }
  if (as == 0 || close == 0) return "";
  // Only "CAST(...)" or "CAST(...) [AS] alias" make the whole item.
  size_t rest = item.size() - close - 1;
  // An expression that goes on after the cast has another type: "CAST(a AS int) + 1" also leaves
  // two tokens, but the first is not AS.
  if (rest > 2 || (rest == 2 && !item[close + 1]->IsWord("as"))) return "";
  std::string type;
  for (size_t i = as + 1; i < close; ++i) type += item[i]->text + " ";
  return type;
}

std::vector<std::string> SelectItemTypes(const std::vector<const Token*>& sig,
                                         const NameContext& names) {
  if (sig.empty() || !sig[0]->IsWord("select")) return {};
  size_t i = 1;
  if (WordAt(sig, i, "distinct") || WordAt(sig, i, "all")) ++i;
  if (WordAt(sig, i, "top")) {
    // Steps over TOP and its number, then over START, AT and their number, so that none of them
    // lands in the first item.
    i += 2;
    if (WordAt(sig, i, "start") && WordAt(sig, i + 1, "at")) i += 3;
  }
  static const char* const kEnds[] = {"from", "into", "where", "group", "order", "having",
                                      "union", "limit", "except", "intersect"};
  std::vector<std::string> types;
  std::vector<const Token*> item;
  int depth = 0;
  for (; i <= sig.size(); ++i) {
    // One round past the last token closes the final item. `end` is tested first there, since
    // sig[i] does not exist. Clause words count only at depth 0, so the FROM of a subquery in
    // parentheses does not end the list.
    bool end = i == sig.size();
    if (!end && depth == 0) {
      for (const char* word : kEnds)
        if (sig[i]->IsWord(word)) end = true;
    }
    if (end || (depth == 0 && sig[i]->IsSymbol(","))) {
      if (item.empty()) return {};
      // "*" and "t.*" stand for an unknown number of columns, so later positions could not be
      // matched and the whole list is given up. count(*) ends in ")" and stays.
      if (item.back()->IsSymbol("*")) return {};
      types.push_back(ItemType(item, names));
      item.clear();
      if (end) break;
      continue;
    }
    if (sig[i]->IsSymbol("(")) ++depth;
    if (sig[i]->IsSymbol(")")) --depth;
    item.push_back(sig[i]);
  }
  return types;
}

// Token range [first, last] of the column list of "INSERT [INTO] t (...)".
std::pair<size_t, size_t> InsertColumnList(const std::vector<Token>& tokens) {
  size_t i = NextSig(tokens, kNone);
  if (i == kNone || !tokens[i].IsWord("insert")) return {kNone, kNone};
  i = NextSig(tokens, i);
  if (i != kNone && tokens[i].IsWord("into")) i = NextSig(tokens, i);
  // table name, possibly qualified
  while (i != kNone && IsName(&tokens[i])) {
    size_t dot = NextSig(tokens, i);
    if (dot == kNone || !tokens[dot].IsSymbol(".")) {
      i = dot;
      break;
    }
    i = NextSig(tokens, dot);
  }
  // "INSERT INTO t VALUES (...)" ends here: the name loop stops at VALUES, which is no "(".
  if (i == kNone || !tokens[i].IsSymbol("(")) return {kNone, kNone};
  int depth = 0;
  for (size_t j = i; j < tokens.size(); ++j) {
    if (tokens[j].IsSymbol("(")) ++depth;
    if (tokens[j].IsSymbol(")") && --depth == 0) return {i, j};
  }
  // An unclosed list runs to the end of the command, so no name in it is replaced by a variable.
  return {i, tokens.size()};
}

// Good for one Run: the counters are not reset and the output is moved out. It holds references to
// the command's tokens and to the names, so both must outlive it.
class Translator {
 public:
  Translator(const Command& command, const NameContext& names)
      : tokens_(command.tokens), names_(names), next_param_(command.first_param) {
    ddl_ = command.kind == CommandKind::kDdl;
    insert_columns_ = InsertColumnList(tokens_);
  }

  // The translation, or the first error met.
  Status Run(TranslatedSql* out) {
    std::string limit;
    for (i_ = 0; i_ < tokens_.size() && status_.ok(); ++i_) {
      // A rewrite may consume several tokens, leaving i_ on the last of them. The start is kept so
      // that parentheses among the skipped tokens still reach CountDepth.
      const size_t first = i_;
      const Token& t = tokens_[i_];
      if (t.kind == TokenKind::kParam) {
        Binding b;
        b.param = next_param_++;
        EmitBinding(std::move(b));
      } else if (t.kind == TokenKind::kBoundLiteral) {
        Binding b;
        b.is_literal = true;
        b.param = next_literal_++;
        EmitBinding(std::move(b));
      } else if (IsName(&t) && TryOwner()) {
      } else if (t.kind == TokenKind::kWord) {
        if (!TryWord(&limit)) out_.sql += t.text;
      } else if (t.kind == TokenKind::kNumber) {
        EmitNumber(t);
      } else {
        // Notes where the "-" is about to go, so that EmitNumber can take it back out of the text.
        if (t.IsSymbol("-")) minus_at_ = UnaryContext() ? out_.sql.size() : std::string::npos;
        out_.sql += t.text;
      }
      if (tokens_[i_].Significant()) prev_ = &tokens_[i_];
      for (size_t j = first; j <= i_; ++j) CountDepth(tokens_[j]);
    }
    if (!status_.ok()) return status_;
    // SQLite wants LIMIT at the end, so it waits until the loop is done: "SELECT TOP 5 START AT 11
    // a FROM t" ends in " LIMIT 5 OFFSET 10".
    if (!limit.empty()) out_.sql += limit;
    *out = std::move(out_);
    return Status::Ok();
  }

 private:
  // Peek(0) is the current token; spaces and comments are not counted, and null means the command
  // ended first.
  const Token* Peek(size_t ahead) const {
    size_t j = i_;
    for (size_t n = 0; n < ahead; ++n) {
      j = NextSig(tokens_, j);
      if (j == kNone) return nullptr;
    }
    return &tokens_[j];
  }
  // Moves past the next `count` significant tokens.
  void Skip(size_t count) {
    for (size_t n = 0; n < count; ++n) {
      size_t j = NextSig(tokens_, i_);
      if (j == kNone) return;
      i_ = j;
    }
  }

  void EmitBinding(Binding b) {
    // Added before the number is written, so the new size is the 1-based N. A variable named twice
    // gets two numbers and two bindings.
    out_.bindings.push_back(std::move(b));
    out_.sql += "?" + std::to_string(out_.bindings.size());
  }

  bool TryOwner() {
    const Token* dot = Peek(1);
    const Token* name = Peek(2);
    if (!dot || !dot->IsSymbol(".") || !name || !IsName(name)) return false;
    if (prev_ && prev_->IsSymbol(".")) return false;
    std::string owner = vcl::LowerCase(UnquoteName(tokens_[i_]));
    // These are SQLite's own schema names and must stay in the text.
    if (owner == "main" || owner == "temp") return false;
    if (!names_.IsOwner(owner) && !names_.IsTable(vcl::LowerCase(UnquoteName(*name)))) return false;
    // The cursor rests on the ".", which then becomes prev_. That keeps the table name after it
    // from being tried as an owner or replaced by a variable.
    Skip(1);  // drop "owner" and "."
    return true;
  }

  bool TryWord(std::string* limit) {
    // Taken before any Skip, so t stays the word itself after i_ has moved on.
    const Token& t = tokens_[i_];
    const Token* next = Peek(1);
    if (t.IsWord("@@identity")) return Emit("last_insert_rowid()");
    if (t.IsWord("@@rowcount")) return Emit("changes()");
    if (t.IsWord("current") && next) {
      // The parentheses let the same text follow DEFAULT in a column definition, where SQLite
      // accepts a function call only inside them.
      const char* fn = next->IsWord("timestamp") ? "(getdate())"
                       : next->IsWord("date")    ? "(today())"
                       : next->IsWord("time")    ? "(curtime())"
                                                 : nullptr;
      if (fn) {
        Skip(1);
        return Emit(fn);
      }
    }
    if (t.IsWord("current_timestamp")) return Emit("(getdate())");
    if (t.IsWord("current_date")) return Emit("(today())");
    if (t.IsWord("current_time")) return Emit("(curtime())");
    if ((t.IsWord("now") || t.IsWord("today") || t.IsWord("getdate")) && next &&
        next->IsSymbol("(") && Peek(2) && Peek(2)->IsSymbol("*") && Peek(3) &&
        Peek(3)->IsSymbol(")")) {
      Skip(3);
      return Emit(t.text + "()");
    }
    if (t.IsWord("isnull") && next && next->IsSymbol("(")) return Emit("coalesce");
    // Only as the command's first word, so a truncate elsewhere is left as written.
    if (t.IsWord("truncate") && !prev_ && next && next->IsWord("table")) {
      Skip(1);
      return Emit("DELETE FROM");
    }
    // The LIMIT goes to the end of the whole text, so a TOP inside parentheses is not handled
    // here: its limit would apply to the outer query.
    if (t.IsWord("top") && prev_ &&
        (prev_->IsWord("select") || prev_->IsWord("distinct") || prev_->IsWord("all")) && next &&
        next->kind == TokenKind::kNumber && depth_ == 0) {
      uint64_t count = 0, start = 0;
      // True although it failed: the word needs no more output, and the error in status_ ends
      // Run's loop.
      if (!RowNumber(*next, &count)) return true;
      *limit = " LIMIT " + std::to_string(count);
      Skip(1);
      if (Peek(1) && Peek(1)->IsWord("start") && Peek(2) && Peek(2)->IsWord("at") && Peek(3) &&
          Peek(3)->kind == TokenKind::kNumber) {
        // START AT counts rows from 1 and OFFSET from 0, so 11 becomes 10; 0 is kept at 0 because
        // the unsigned subtraction would wrap.
        if (!RowNumber(*Peek(3), &start)) return true;
        *limit += " OFFSET " + std::to_string(start > 0 ? start - 1 : 0);
        Skip(3);
      }
      return Emit("");
    }
    if (ddl_) return TryDdlWord();
    return TryVariable();
  }

  bool TryDdlWord() {
    const Token& t = tokens_[i_];
    const Token* next = Peek(1);
    if (t.IsWord("default") && next) {
      if (next->IsWord("autoincrement")) {
        Skip(1);
        return Emit("");
      }
      if (next->IsWord("global") && Peek(2) && Peek(2)->IsWord("autoincrement")) {
        Skip(2);
        return Emit("");
      }
      // DEFAULT CURRENT TIMESTAMP is not caught here: DEFAULT stays, and TryWord rewrites the two
      // words after it.
      if (next->IsWord("timestamp")) {
        Skip(1);
        return Emit("DEFAULT (getdate())");
      }
    }
    if (t.IsWord("int")) return Emit("integer");
    return false;
  }

  bool TryVariable() {
    const Token& t = tokens_[i_];
    // Both ends are inclusive. Without a column list both are kNone, which no cursor position
    // reaches.
    if (i_ >= insert_columns_.first && i_ <= insert_columns_.second) return false;
    if (prev_ && (prev_->IsSymbol(".") || prev_->IsWord("as"))) return false;
    const Token* next = Peek(1);
    if (next && (next->IsSymbol(".") || next->IsSymbol("("))) return false;
    std::string name = vcl::LowerCase(t.text);
    if (!names_.IsVariable(name)) return false;
    Binding b;
    b.is_variable = true;
    b.variable = name;
    EmitBinding(std::move(b));
    return true;
  }

  // A row count of TOP or START AT: digits only, at most the largest
  // 64-bit integer. Otherwise the translation fails with -131 (no whole
  // number) or -158 (too large).
  bool RowNumber(const Token& number, uint64_t* out) {
    const std::string& text = number.text;
    if (text.find_first_not_of("0123456789") != std::string::npos) {
      status_ = Status::Error(sqlcode::kSyntaxError, "Syntax error near '" + text + "'");
      return false;
    }
    uint64_t value = 0;
    for (char c : text) {
      uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tested before multiplying, so nothing overflows. At 922337203685477580 a next digit 7
      // passes, giving the largest value, while for 8 the bound drops to 922337203685477579 and
      // the count is refused.
      if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
        status_ = Status::Error(sqlcode::kValueOutOfRange,
                                "Value " + text + " out of range for destination");
        return false;
      }
      value = value * 10 + digit;
    }
    *out = value;
    return true;
  }

  // A number literal that a double would not hold (more than 15
  // significant digits, or a whole number beyond 64 bits) goes to SQLite
  // as a text literal, so that a DECIMAL column keeps its every digit; a
  // unary minus in front of it goes into the text.
  void EmitNumber(const Token& t) {
    if (!NeedsText(t.text)) {
      out_.sql += t.text;
      return;
    }
    std::string sign;
    // minus_at_ can be left over from an earlier "-", hence the check that the sign comes directly
    // before. Cutting the text back also removes blanks between the sign and the number.
    if (prev_ && prev_->IsSymbol("-") && minus_at_ != std::string::npos) {
      out_.sql.resize(minus_at_);
      sign = "-";
    }
    out_.sql += "'" + sign + t.text + "'";
  }

  static bool NeedsText(const std::string& text) {
    DecimalParts parts;
    if (!SplitDecimal(text, &parts)) return false;
    std::string digits = std::string(parts.whole) + std::string(parts.fraction);
    if (text.find_first_of(".eE") == std::string::npos) {
      // With leading zeros gone, two texts of 19 digits compare as numbers do: 9223372036854775807
      // stays a number and 9223372036854775808 becomes text.
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
      return digits.size() > 19 || (digits.size() == 19 && digits > "9223372036854775807");
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return false;
    // Counts from the first to the last non-zero digit, so "1.50" has 2 and "1e20" has 1, while
    // "0.1234567890123456" has 16 and becomes text.
    return digits.find_last_not_of('0') - first + 1 > 15;
  }

  // Whether a "-" here is a sign rather than a subtraction.
  bool UnaryContext() const {
    if (!prev_) return true;
    // After "(", "," or "=" a minus is a sign; after ")" it subtracts. After a word it is a sign
    // only if the word is listed below, since a column name may also stand there.
    if (prev_->kind == TokenKind::kSymbol) return !prev_->IsSymbol(")");
    if (prev_->kind != TokenKind::kWord) return false;
    static const char* const kBefore[] = {"select", "values", "where", "and",  "or",      "not",
                                          "then",   "else",   "when",  "set",  "by",      "is",
                                          "in",     "like",   "case",  "on",   "having",  "return",
                                          "between", "default"};
    for (const char* word : kBefore)
      if (prev_->IsWord(word)) return true;
    return false;
  }

  // Parentheses opened before the current token, counted as the loop
  // passes each token once.
  void CountDepth(const Token& t) {
    if (t.IsSymbol("(")) ++depth_;
    if (t.IsSymbol(")")) --depth_;
  }

  bool Emit(const std::string& text) {
    out_.sql += text;
    return true;
  }

  const std::vector<Token>& tokens_;
  const NameContext& names_;
  int next_param_;
  int next_literal_ = 0;
  bool ddl_ = false;
  std::pair<size_t, size_t> insert_columns_;
  size_t i_ = 0;
  size_t minus_at_ = std::string::npos;  // where the last "-" went, when a sign
  int depth_ = 0;
  // The last significant input token consumed, not the last text written; null until the command's
  // first one has passed.
  const Token* prev_ = nullptr;
  TranslatedSql out_;
  Status status_;
};

}  // namespace

// The pointers lead into command.tokens and go stale once that vector is changed or destroyed.
std::vector<const Token*> SignificantTokens(const Command& command) {
  std::vector<const Token*> sig;
  for (const Token& t : command.tokens)
    if (t.Significant()) sig.push_back(&t);
  return sig;
}

// One pass over the tokens: whether a command is a trigger is settled by
// its first four significant tokens, so no token is looked at twice.
std::vector<Command> ParseBatch(std::string_view sql, bool marks) {
  std::vector<Command> commands;
  Command current;
  int params = 0;
  int block_depth = 0;
  size_t significant = 0;  // significant tokens of the current command so far
  bool create = false;     // it starts with CREATE
  bool trigger = false;    // CREATE [...] TRIGGER: BEGIN and CASE open blocks
  auto finish = [&] {
    // Classify has to run before current is moved away. Commands without significant tokens, as
    // between ";;", are dropped. The next command's first_param is the number of parameters seen
    // so far.
    std::vector<const Token*> sig = SignificantTokens(current);
    current.kind = Classify(sig);
    if (current.kind != CommandKind::kEmpty) commands.push_back(std::move(current));
    current = Command();
    current.first_param = params;
    block_depth = 0;
    significant = 0;
    create = trigger = false;
  };
  for (Token& t : Tokenize(sql, marks)) {
    if (t.IsSymbol(";") && block_depth == 0) {
      finish();
      continue;
    }
    if (t.kind == TokenKind::kParam) {
      ++params;
      ++current.param_count;
    }
    // CASE is counted with BEGIN because both close with END; otherwise a CASE in a trigger body
    // would end the block early and the next ";" would split it. Outside triggers neither counts,
    // so BEGIN TRAN; still splits.
    if (t.IsWord("begin") || t.IsWord("case")) {
      if (trigger) ++block_depth;
    } else if (t.IsWord("end") && block_depth > 0) {
      --block_depth;
    }
    if (t.Significant()) {
      if (significant == 0) create = t.IsWord("create");
      if (significant >= 1 && significant < 4 && create && t.IsWord("trigger")) trigger = true;
      ++significant;
    }
    // Moved last, since the tests above still read t.
    current.tokens.push_back(std::move(t));
  }
  // The last command may have no ";" after it.
  finish();
  return commands;
}

int CountParams(const std::vector<Command>& commands) {
  int count = 0;
  for (const Command& c : commands) count += c.param_count;
  return count;
}

Status Translate(const Command& command, const NameContext& names, TranslatedSql* out) {
  Status s;
  if (command.kind == CommandKind::kDdl) {
    // The column types are rewritten in place, so this works on a copy and leaves the caller's
    // command as it was.
    Command exact = command;
    DeclareDecimalColumnsExact(&exact.tokens);
    s = Translator(exact, names).Run(out);
  } else {
    s = Translator(command, names).Run(out);
  }
  if (s.ok() && command.kind == CommandKind::kSql)
    out->item_types = SelectItemTypes(SignificantTokens(command), names);
  return s;
}

Command SelectOf(const std::vector<Token>& expression, int first_param) {
  Command command;
  command.kind = CommandKind::kSql;
  command.first_param = first_param;
  command.tokens.push_back(Token{TokenKind::kWord, "SELECT"});
  // Token texts are joined as they are, so without this space SELECT would run into the
  // expression.
  command.tokens.push_back(Token{TokenKind::kSpace, " "});
  for (const Token& t : expression) {
    if (t.kind == TokenKind::kParam) ++command.param_count;
    command.tokens.push_back(t);
  }
  return command;
}

}  // namespace sqlany
