/*
 * Copies column values out of a statement's row and binds engine values to its parameters, with
 * the SQLite call chosen by the value's kind.
 */
#include "sqlany/engine/sqlite_values.h"

#include <sqlite3.h>

#include <string>

namespace sqlany {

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
      // The explicit length keeps zero bytes inside the text and spares the view a terminator.
      // SQLITE_TRANSIENT has SQLite copy the bytes before the call returns.
      sqlite3_bind_text64(st, index, bytes, v.bytes.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC,
                          SQLITE_UTF8);
      break;
    case Value::Kind::kBlob:
      sqlite3_bind_blob64(st, index, bytes, v.bytes.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
      break;
  }
}

}  // namespace sqlany
