#include "sqlany/engine/sqlite_values.h"

#include <sqlite3.h>

#include <string>

namespace sqlany {

ValueView ColumnView(sqlite3_stmt* st, int i) {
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
      size_t n = text ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0;
      v = ValueView::Text(std::string_view(text ? text : "", n));
      break;
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
      size_t n = data ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0;
      v = ValueView::Blob(std::string_view(data ? data : "", n));
      break;
    }
    default:
      break;
  }
  return v;
}

Value ReadColumn(sqlite3_stmt* st, int i) { return ColumnView(st, i).ToValue(); }

void Bind(sqlite3_stmt* st, int index, const ValueView& v, bool copy) {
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
      sqlite3_bind_text64(st, index, bytes, v.bytes.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC,
                          SQLITE_UTF8);
      break;
    case Value::Kind::kBlob:
      sqlite3_bind_blob64(st, index, bytes, v.bytes.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
      break;
  }
}

}  // namespace sqlany
