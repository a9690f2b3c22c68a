// The SQL dialect the clients speak, turned into what SQLite runs.
//
// A batch is split at ";" (not inside CREATE TRIGGER ... BEGIN ... END)
// into commands, in one pass over its tokens. Commands the engine carries out itself are recognised by
// their first words: CREATE/DROP VARIABLE, SET OPTION, SET name = expr,
// BEGIN TRAN[SACTION], COMMIT, ROLLBACK (not ROLLBACK TO), SAVEPOINT,
// MESSAGE ... TO CLIENT, GRANT CONNECT TO. Everything else is SQL for
// SQLite after these rewrites:
//   owner.table -> table       (owner: a user of the file, SYS, DBO, or any
//                               name in front of an existing table/view)
//   @@identity -> last_insert_rowid(), @@rowcount -> changes()
//   CURRENT TIMESTAMP/DATE/TIME, CURRENT_TIMESTAMP -> (getdate()) ...
//   now(*), today(*) -> now(), today(); isnull( -> coalesce(
//   SELECT [DISTINCT] TOP n [START AT m] -> ... LIMIT n [OFFSET m-1]
//                  (n and m whole numbers within the 64-bit range)
//   TRUNCATE TABLE t -> DELETE FROM t
//   ? and :host -> numbered parameters, and so do the literal marks of a
//                  statement's shape (literal_shape.h); a connection variable's name ->
//                  a parameter bound to its value (not in DDL, not after
//                  "." or AS, not before "(" or ".", not in INSERT's column
//                  list: there a column of the same name wins)
//   a number with more than 15 significant digits, or a whole number
//                  beyond 64 bits -> a text literal (a sign before it
//                  goes inside), which a double would not hold
//   in CREATE/ALTER: DEFAULT [GLOBAL] AUTOINCREMENT dropped, int ->
//                  integer (so "integer primary key" is the row id),
//                  DEFAULT TIMESTAMP -> DEFAULT (getdate()), decimal
//                  column types declared exactly (decimal_columns.h)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sqlany/engine/sql_lexer.h"
#include "sqlany/engine/status.h"

namespace sqlany {

enum class CommandKind {
  kEmpty,
  kSql,
  kDdl,  // CREATE/ALTER/DROP of schema objects: commits around itself
  kCreateVariable,
  kDropVariable,
  kSetVariable,
  kSetOption,
  kBeginTransaction,
  kCommit,
  kRollback,
  kSavepoint,
  kMessage,
  kGrantConnect,
};

struct Command {
  CommandKind kind = CommandKind::kEmpty;
  std::vector<Token> tokens;
  int first_param = 0;  // index of its first ? / :host within the batch
  int param_count = 0;
};

// With `marks`, sql is a statement's shape: its literal marks become
// kBoundLiteral tokens, each translated to a parameter bound to the literal.
std::vector<Command> ParseBatch(std::string_view sql, bool marks = false);
int CountParams(const std::vector<Command>& commands);

// Significant tokens of a command (spaces and comments left out).
std::vector<const Token*> SignificantTokens(const Command& command);

// What the translation asks of the connection. Names arrive in lower case.
class NameContext {
 public:
  virtual ~NameContext() = default;
  virtual bool IsVariable(const std::string& name) const = 0;
  virtual std::string VariableType(const std::string& name) const = 0;
  virtual bool IsOwner(const std::string& name) const = 0;
  virtual bool IsTable(const std::string& name) const = 0;
};

struct Binding {
  bool is_variable = false;
  bool is_literal = false;  // a literal of the statement's shape (literal_shape.h)
  int param = 0;            // index of the batch parameter, or of the literal
  std::string variable;     // lower-case variable name
};

struct TranslatedSql {
  std::string sql;
  std::vector<Binding> bindings;  // one per ?N, N = index + 1
  // Declared type of each result column of the outer SELECT that the text
  // makes plain (CAST(... AS type), a variable); "" for the others. Empty
  // when the items cannot be matched to the columns (e.g. "*").
  std::vector<std::string> item_types;
};

// -131 for a TOP or START AT count that is no whole number, -158 for one
// beyond the 64-bit range.
Status Translate(const Command& command, const NameContext& names, TranslatedSql* out);

// A command of kind kSql made of "SELECT " and the given tokens, keeping
// their parameter numbering (used to evaluate SET and MESSAGE values).
Command SelectOf(const std::vector<Token>& expression, int first_param);

}  // namespace sqlany
