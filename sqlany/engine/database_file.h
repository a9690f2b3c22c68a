// The database file: an SQLite file that also holds the engine's own
// tables, sa_users (logins with salted hashes) and sa_sysinfo (the one row
// SYS.SYSINFO shows). Only CreateDatabase ever creates a file.
#pragma once

#include <string>
#include <vector>

#include "sqlany/engine/password_hash.h"
#include "sqlany/engine/status.h"

struct sqlite3;

namespace sqlany {

struct DatabaseOptions {
  bool blank_padding = true;    // SYS.SYSINFO.blank_padding 'Y' / 'N'
  bool case_sensitive = false;  // SYS.SYSINFO.case_sensitivity 'Y' / 'N'
  int hash_iterations = kDefaultHashIterations;
};

// Creates path (mode 0600) with its first user, who gets DBA authority.
// Fails without touching anything when path exists already.
Status CreateDatabase(const std::string& path, const std::string& user,
                      const std::string& password, const DatabaseOptions& options);

// -84 when the file lacks the engine's tables.
Status CheckDatabase(sqlite3* db);
// -103 "Invalid user ID or password" for an unknown user, a user without a
// password or a wrong password; the text never says which.
Status CheckLogin(sqlite3* db, const std::string& user, const std::string& password,
                  bool* is_dba);
// Adds or replaces a user; an empty password makes a user that cannot log
// in (an owner of tables only).
Status StoreUser(sqlite3* db, const std::string& user, const std::string& password,
                 bool dba, int iterations);
// Names of all users (they double as owner names in "owner.table").
std::vector<std::string> UserNames(sqlite3* db);

}  // namespace sqlany
