// How DECIMAL / NUMERIC columns are declared in the database file. SQLite
// gives a column declared decimal(p,s) numeric affinity and turns its
// values into doubles, keeping 15 significant digits. The engine declares
// such a column "decimal text(p,s) COLLATE sa_decimal" instead: text
// affinity keeps every digit as written, the collation compares by value
// (decimal_functions.h), and the declared type still describes as
// decimal(p,s) (column_types.h).
#pragma once

#include <string>
#include <vector>

#include "sqlany/engine/sql_lexer.h"

namespace sqlany {

// Rewrites, in the tokens of a CREATE TABLE (...) or an ALTER TABLE ...
// ADD [COLUMN], every column definition whose type is a decimal one that
// is not declared that way yet. Returns the names of the columns rewritten
// (without quotes), empty when nothing changed.
std::vector<std::string> DeclareDecimalColumnsExact(std::vector<Token>* tokens);

}  // namespace sqlany
