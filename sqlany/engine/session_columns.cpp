// Session: the result columns of a statement: their names, their types
// (declared, from the query's items, or from the values read) and whether
// they may be NULL.
#include <sqlite3.h>

#include "sqlany/engine/prepared_command.h"
#include "sqlany/engine/session.h"

namespace sqlany {

Status Session::DescribeOutput(const Statement& statement, std::vector<Column>* columns) {
  columns->clear();
  if (statement.commands_->size() != 1 || (*statement.commands_)[0].kind != CommandKind::kSql)
    return Status::Ok();
  Request request(this);
  DetachStreams();
  // The command as the next execution runs it: the one kept since Prepare
  // unless the connection changed in between.
  CommandLease lease;
  Status s = Acquire(statement, 0, &lease);
  if (!s.ok()) return s;
  *columns = ColumnsOf(lease.statement(), lease.command().translated, nullptr);
  return Status::Ok();
}

std::vector<Column> Session::ColumnsOf(sqlite3_stmt* st, const TranslatedSql& translated,
                                       const RowStore* rows, bool* untyped) const {
  int count = sqlite3_column_count(st);
  std::vector<Column> columns(count);
  bool items_match = static_cast<int>(translated.item_types.size()) == count;
  for (int i = 0; i < count; ++i) {
    Column& c = columns[i];
    const char* name = sqlite3_column_name(st, i);
    c.name = name ? name : "";
    const char* decl = sqlite3_column_decltype(st, i);
    bool typed = decl && TypeFromDeclaration(decl, &c.type);
    if (!typed && items_match && !translated.item_types[i].empty())
      typed = TypeFromDeclaration(translated.item_types[i], &c.type);
    if (!typed && rows) {
      c.type = TypeFromValues(rows->size(), [&](size_t row) { return rows->At(row, i); });
      typed = true;
    }
    if (!typed) {
      c.type = ColumnType{448, kDefaultVarcharLength};
      if (untyped) *untyped = true;
    }
    const char* db_name = sqlite3_column_database_name(st, i);
    const char* table = sqlite3_column_table_name(st, i);
    const char* origin = sqlite3_column_origin_name(st, i);
    int not_null = 0, primary = 0, autoinc = 0;
    if (db_name && table && origin &&
        sqlite3_table_column_metadata(db_.get(), db_name, table, origin, nullptr, nullptr,
                                      &not_null, &primary, &autoinc) == SQLITE_OK)
      c.nullable = !(not_null || primary);
  }
  return columns;
}

}  // namespace sqlany
