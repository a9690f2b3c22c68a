// Moving engine values in and out of SQLite statements.
#pragma once

#include "sqlany/engine/value.h"

struct sqlite3_stmt;

namespace sqlany {

// Column i of the statement's current row.
Value ReadColumn(sqlite3_stmt* st, int i);
// The same without a copy: valid until the statement moves on or is reset.
ValueView ColumnView(sqlite3_stmt* st, int i);
// Binds v to parameter index (1-based). Text and bytes are copied, unless
// copy is false: then they must stay where they are until the statement is
// reset or bound again.
void Bind(sqlite3_stmt* st, int index, const ValueView& v, bool copy = true);

}  // namespace sqlany
