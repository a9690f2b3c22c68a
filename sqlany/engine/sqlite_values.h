// Moving engine values in and out of SQLite statements.
#pragma once

#include <sqlite3.h>

#include "sqlany/engine/value.h"

namespace sqlany {

// Column i of the statement's current row.
Value ReadColumn(sqlite3_stmt* st, int i);
// The same without a copy: valid until the statement moves on or is reset.
// Inline: a cursor stores every value of every row through it, and a view
// built in the caller's place costs less than one returned and copied.
inline ValueView ColumnView(sqlite3_stmt* st, int i) {
  // The column is looked up once; the value functions then read it without
  // looking it up again for each part. SQLite calls such a value
  // unprotected: safe where, as here, one thread at a time uses the
  // connection.
  sqlite3_value* value = sqlite3_column_value(st, i);
  ValueView v;
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      v.kind = Value::Kind::kInteger;
      v.integer = sqlite3_value_int64(value);
      break;
    case SQLITE_FLOAT:
      v.kind = Value::Kind::kReal;
      v.real = sqlite3_value_double(value);
      break;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      const size_t n = text ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0;
      v = ValueView::Text(std::string_view(text ? text : "", n));
      break;
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
      const size_t n = data ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0;
      v = ValueView::Blob(std::string_view(data ? data : "", n));
      break;
    }
    default:
      break;
  }
  return v;
}

// Binds v to parameter index (1-based). Text and bytes are copied, unless
// copy is false: then they must stay where they are until the statement is
// reset or bound again.
void Bind(sqlite3_stmt* st, int index, const ValueView& v, bool copy = true);

}  // namespace sqlany
