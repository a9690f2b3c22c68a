// Session: what the dialect asks about names while it translates
// (NameContext): variables, owners (the users, and SYS and DBO) and tables.
#include <sqlite3.h>

#include "sqlany/engine/database_file.h"
#include "sqlany/engine/session.h"
#include "vcl/StrConv.h"

namespace sqlany {

void Session::LoadOwners() {
  ++names_generation_;  // called after every change of the schema or the users
  owners_ = {"sys", "dbo"};
  for (const std::string& name : UserNames(db_.get())) owners_.insert(vcl::LowerCase(name));
}

bool Session::IsVariable(const std::string& name) const { return variables_.count(name) > 0; }

std::string Session::VariableType(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? std::string() : it->second.type;
}

bool Session::IsOwner(const std::string& name) const { return owners_.count(name) > 0; }

bool Session::IsTable(const std::string& name) const {
  asked_tables_ = true;
  plat::SqliteStatement statement;
  const char* sql =
      "SELECT 1 FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE "
      "UNION ALL SELECT 1 FROM sqlite_temp_schema WHERE type IN ('table','view') AND name = ?1 "
      "COLLATE NOCASE";
  if (statement.Prepare(db_.get(), sql) != SQLITE_OK) return false;
  sqlite3_bind_text(statement.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}

}  // namespace sqlany
