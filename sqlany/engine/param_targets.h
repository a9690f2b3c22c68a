// Where the parameters of an SQL command go, when the command shows it
// plainly: the column of an INSERT's column list whose VALUES item is the
// parameter alone, or the column that the parameter is compared with or
// assigned to ("col = ?", "t.col <> ?", "? < col", "SET col = ?"). A
// describe gives such a parameter that column's type, as the client must
// then send it.
#pragma once

#include <string>
#include <vector>

#include "sqlany/engine/dialect.h"

namespace sqlany {

struct TableReference {
  std::string table;  // without owner
  std::string alias;  // "" when none
};

struct ParamTarget {
  std::string table;      // the table an INSERT writes; else ""
  std::string qualifier;  // "t" of "t.col" (a table or an alias); else ""
  std::string column;     // "" when the command shows none
};

struct ParamTargets {
  std::vector<TableReference> tables;  // after FROM, JOIN, UPDATE, INTO
  std::vector<ParamTarget> params;     // one per parameter of the command
};

ParamTargets FindParamTargets(const Command& command);

}  // namespace sqlany
