/*
 * Matches parameters to columns by looking at neighbouring tokens, without a parser. Finder
 * numbers the parameters among the significant tokens, then makes three passes: one collects table
 * names and aliases, one looks at the comparison around each parameter, and one walks the VALUES
 * rows of an INSERT. A pattern that does not fit exactly leaves the parameter's target empty, so a
 * caller gets no column instead of a doubtful one.
 */
#include "sqlany/engine/param_targets.h"

namespace sqlany {
namespace {

// Takes nullptr, as do IsComparison and Extends, so that callers can pass At or Before beyond
// either end of the command.
bool IsName(const Token* t) {
  return t && (t->kind == TokenKind::kWord || t->kind == TokenKind::kQuotedName);
}

bool IsComparison(const Token* t) {
  if (!t || t->kind != TokenKind::kSymbol) return false;
  for (const char* op : {"=", "==", "<>", "!=", "<", ">", "<=", ">="})
    if (t->IsSymbol(op)) return true;
  return false;
}

// A symbol that makes the operand next to it more than a column or a
// parameter ("col + 1 = ?", "col = ? || 'x'", "f(col) = ?").
bool Extends(const Token* t) {
  if (!t || t->kind != TokenKind::kSymbol) return false;
  for (const char* op : {"+", "-", "*", "/", "%", "||", "&", "|", "(", ".", "~"})
    if (t->IsSymbol(op)) return true;
  return false;
}

// Words that may follow a table name and are no alias.
bool IsClauseWord(const Token* t) {
  // Without this check "from t where" would record "where" as the alias of t.
  static const char* const kWords[] = {
      "where",  "set",    "on",     "join",    "left",      "right",   "inner",    "outer",
      "cross",  "natural", "full",  "group",   "order",     "limit",   "using",    "values",
      "select", "union",  "having", "window",  "default",   "returning", "except", "intersect",
      "indexed", "not",   "as",     "with"};
  for (const char* word : kWords)
    if (t->IsWord(word)) return true;
  return false;
}

class Finder {
 public:
  explicit Finder(const Command& command) : sig_(SignificantTokens(command)) {
    // The passes index params by ordinal unchecked, so param_count must be no less than the number
    // of kParam tokens.
    out_.params.resize(static_cast<size_t>(command.param_count));
    int next = 0;
    for (const Token* t : sig_) ordinal_.push_back(t->kind == TokenKind::kParam ? next++ : -1);
  }

  // Moves the result out, so a Finder serves for one run.
  ParamTargets Run() {
    Tables();
    for (size_t i = 0; i < sig_.size(); ++i)
      if (ordinal_[i] >= 0) Compared(i);
    Insert();
    return std::move(out_);
  }

 private:
  const Token* At(size_t i) const { return i < sig_.size() ? sig_[i] : nullptr; }
  const Token* Before(size_t i, size_t back) const { return i >= back ? sig_[i - back] : nullptr; }

  // "name" or "owner.name" at i: the name, and i moved past it.
  std::string Name(size_t* i) const {
    // The caller must have checked that a name stands at *i. For "dba.t" the index moves by 3 and
    // the token just behind it, "t", is returned; the owner is dropped.
    if (At(*i + 1) && At(*i + 1)->IsSymbol(".") && IsName(At(*i + 2))) {
      *i += 3;
      return UnquoteName(*At(*i - 1));
    }
    return UnquoteName(*At((*i)++));
  }

  void Tables() {
    for (size_t i = 0; i < sig_.size(); ++i) {
      const bool from = sig_[i]->IsWord("from");
      if (!from && !sig_[i]->IsWord("join") && !sig_[i]->IsWord("update") &&
          !sig_[i]->IsWord("into"))
        continue;
      size_t at = i + 1;
      while (IsName(At(at))) {
        TableReference ref;
        ref.table = Name(&at);
        if (At(at) && At(at)->IsWord("as") && IsName(At(at + 1))) ++at;
        if (IsName(At(at)) && !IsClauseWord(At(at))) ref.alias = UnquoteName(*At(at++));
        out_.tables.push_back(std::move(ref));
        // Only FROM goes on over commas: "from a x, b" gives a with alias x, then b without one.
        // The other words take one table.
        if (!from || !At(at) || !At(at)->IsSymbol(",")) break;
        ++at;
      }
    }
  }

  // "[qualifier.]column op ?" or "? op [qualifier.]column".
  void Compared(size_t i) {
    ParamTarget target;
    // The token after the parameter is tested as well: in "col = ? || 'x'" the column is compared
    // with the whole expression, not with the parameter.
    if (IsComparison(Before(i, 1)) && IsName(Before(i, 2)) && !Extends(At(i + 1))) {
      target.column = UnquoteName(*Before(i, 2));
      size_t before = 3;
      if (Before(i, 3) && Before(i, 3)->IsSymbol(".") && IsName(Before(i, 4))) {
        target.qualifier = UnquoteName(*Before(i, 4));
        before = 5;
      }
      // Looks before the whole operand, qualifier included: for "1 + t.col = ?" that is five
      // tokens back, the "+", and the parameter keeps its empty target.
      if (Extends(Before(i, before))) return;
    } else if (IsComparison(At(i + 1)) && IsName(At(i + 2)) && !Extends(Before(i, 1))) {
      target.column = UnquoteName(*At(i + 2));
      size_t after = i + 3;
      if (At(after) && At(after)->IsSymbol(".") && IsName(At(after + 1))) {
        // Reading forwards, the name taken as the column proves to be the qualifier once a "." and
        // another name follow.
        target.qualifier = target.column;
        target.column = UnquoteName(*At(after + 1));
        after += 2;
      }
      if (Extends(At(after))) return;
    } else {
      return;
    }
    out_.params[static_cast<size_t>(ordinal_[i])] = std::move(target);
  }

  // INSERT [INTO] table (columns) VALUES (items) [, (items)]...
  void Insert() {
    if (!At(0) || !At(0)->IsWord("insert")) return;
    size_t at = 1;
    if (At(at) && At(at)->IsWord("into")) ++at;
    if (!IsName(At(at))) return;
    const std::string table = Name(&at);
    std::vector<std::string> columns;
    if (!At(at) || !At(at)->IsSymbol("(")) return;
    // Each step passes a name and its comma; after the last name the index is left on what should
    // be ")".
    for (++at; IsName(At(at)); at += 2) {
      columns.push_back(UnquoteName(*At(at)));
      if (!At(at + 1) || !At(at + 1)->IsSymbol(",")) {
        ++at;
        break;
      }
    }
    // An INSERT that takes its rows from a SELECT stops here.
    if (!At(at) || !At(at)->IsSymbol(")") || !At(at + 1) || !At(at + 1)->IsWord("values")) return;
    at += 2;
    while (At(at) && At(at)->IsSymbol("(")) {
      // Items at depth 1; an item that is one parameter alone gets its column.
      size_t item = 0, first = at + 1;
      int depth = 0;
      for (++at; At(at); ++at) {
        if (At(at)->IsSymbol("(")) ++depth;
        // Only the ")" met at depth 0 ends the row; an inner one just lowers the depth. In "(f(1,
        // ?), ?)" the comma inside f is at depth 1 and splits nothing, so the last parameter is
        // item 1, the second column.
        if (At(at)->IsSymbol(")") && depth-- == 0) break;
        if (depth == 0 && At(at)->IsSymbol(",")) {
          Item(first, at, table, columns, item++);
          first = at + 1;
        }
      }
      // The last item has no comma after it, so it is handled once the loop has stopped.
      Item(first, at, table, columns, item);
      if (!At(at + 1) || !At(at + 1)->IsSymbol(",")) return;
      at += 2;
    }
  }

  void Item(size_t begin, size_t end, const std::string& table,
            const std::vector<std::string>& columns, size_t item) {
    // The length test comes first: it rejects an empty item before ordinal_ is read. Items beyond
    // the column list are ignored.
    if (end != begin + 1 || ordinal_[begin] < 0 || item >= columns.size()) return;
    ParamTarget& target = out_.params[static_cast<size_t>(ordinal_[begin])];
    target = ParamTarget{table, "", columns[item]};
  }

  std::vector<const Token*> sig_;
  std::vector<int> ordinal_;  // per significant token: its parameter number, or -1
  ParamTargets out_;
};

}  // namespace

ParamTargets FindParamTargets(const Command& command) { return Finder(command).Run(); }

}  // namespace sqlany
