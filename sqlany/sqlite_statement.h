// The owner of a prepared SQLite statement: finalised when the owner goes,
// on every way out of the code that made it, a throw included.
#pragma once

#include <sqlite3.h>

namespace sqlany {

class StatementHandle {
 public:
  StatementHandle() = default;
  ~StatementHandle() { sqlite3_finalize(st); }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;

  sqlite3_stmt* st = nullptr;
};

}  // namespace sqlany
