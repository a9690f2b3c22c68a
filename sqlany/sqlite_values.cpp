#include "sqlany/sqlite_values.h"

#include <sqlite3.h>

#include <string>

namespace sqlany {

Value ReadColumn(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return Value::Integer(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
      return Value::Real(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
      return Value::Text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                     sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB: {
      const void* data = sqlite3_column_blob(st, i);
      int n = sqlite3_column_bytes(st, i);
      return Value::Blob(n > 0 ? std::string(static_cast<const char*>(data), n) : std::string());
    }
    default:
      return Value::Null();
  }
}

void Bind(sqlite3_stmt* st, int index, const Value& v) {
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
      sqlite3_bind_text64(st, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
      break;
    case Value::Kind::kBlob:
      sqlite3_bind_blob64(st, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
      break;
  }
}

}  // namespace sqlany
