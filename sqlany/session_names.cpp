// Session: what the dialect asks about names while it translates
// (NameContext): variables, owners (the users, and SYS and DBO) and tables.
#include <sqlite3.h>

#include "sqlany/database_file.h"
#include "sqlany/session.h"

namespace sqlany {

void Session::LoadOwners() {
  // The assignment discards the earlier set, so calling this again also drops users that are gone.
  // User names are added in lower case to match the two fixed entries.
  owners_ = {"sys", "dbo"};
  for (const std::string& name : UserNames(db_)) owners_.insert(ToLower(name));
}

bool Session::IsVariable(const std::string& name) const { return variables_.count(name) > 0; }

std::string Session::VariableType(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? std::string() : it->second.type;
}

bool Session::IsOwner(const std::string& name) const { return owners_.count(name) > 0; }

// Looks in the main and temp schemas only, and views count as tables. Both halves of the query use
// ?1, so one bind serves them. A failed prepare or step answers false, the same as a missing
// table.
bool Session::IsTable(const std::string& name) const {
  sqlite3_stmt* st = nullptr;
  const char* sql =
      "SELECT 1 FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE "
      "UNION ALL SELECT 1 FROM sqlite_temp_schema WHERE type IN ('table','view') AND name = ?1 "
      "COLLATE NOCASE";
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  bool found = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return found;
}

}  // namespace sqlany
