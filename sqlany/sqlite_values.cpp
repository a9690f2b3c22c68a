/*
 * Carries values between SQLite statements and the engine's value types. ColumnView reads a result
 * column without copying its text, ReadColumn turns that view into a Value with its own storage,
 * and Bind hands a view to a statement parameter. Columns count from 0 and parameters from 1, as
 * in SQLite.
 */
#include "sqlany/sqlite_values.h"

#include <sqlite3.h>

#include <string>

namespace sqlany {

// Text and blob views point into SQLite's memory and end with the next step, reset or finalize of
// st.
ValueView ColumnView(sqlite3_stmt* st, int i) {
  ValueView v;
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      v.kind = Value::Kind::kInteger;
      v.integer = sqlite3_column_int64(st, i);
      break;
    case SQLITE_FLOAT:
      v.kind = Value::Kind::kReal;
      v.real = sqlite3_column_double(st, i);
      break;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      // The length is taken after the text call, which may convert the value and so change its
      // byte count.
      v = ValueView::Text(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st, i))));
      break;
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(st, i));
      int n = sqlite3_column_bytes(st, i);
      v = ValueView::Blob(n > 0 ? std::string_view(data, static_cast<size_t>(n))
                                : std::string_view());
      break;
    }
    default:
      break;
  }
  return v;
}

Value ReadColumn(sqlite3_stmt* st, int i) { return ColumnView(st, i).ToValue(); }

void Bind(sqlite3_stmt* st, int index, const ValueView& v) {
  // SQLite binds NULL for a null pointer: an empty view is still a value.
  const char* bytes = v.bytes.data() ? v.bytes.data() : "";
  switch (v.kind) {
    case Value::Kind::kNull:
      sqlite3_bind_null(st, index);
      break;
    case Value::Kind::kInteger:
      sqlite3_bind_int64(st, index, v.integer);
      break;
    case Value::Kind::kReal:
      sqlite3_bind_double(st, index, v.real);
      break;
    case Value::Kind::kText:
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's may go once Bind returns.
      sqlite3_bind_text64(st, index, bytes, v.bytes.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
      break;
    case Value::Kind::kBlob:
      sqlite3_bind_blob64(st, index, bytes, v.bytes.size(), SQLITE_TRANSIENT);
      break;
  }
}

}  // namespace sqlany
