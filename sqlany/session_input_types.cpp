// Session: the types of a statement's input parameters, taken from the
// columns the statement writes them to or compares them with.
#include <sqlite3.h>

#include "sqlany/param_targets.h"
#include "sqlany/session.h"
#include "vcl/StrConv.h"

namespace sqlany {
namespace {

// Codes 456 and 528 are long character and long binary. DescribeInput leaves such a parameter
// without a type, as if its column had not been found.
bool IsLong(const ColumnType& type) { return type.code == 456 || type.code == 528; }

}  // namespace

std::optional<ColumnType> Session::TableColumnType(const std::string& table,
                                                   const std::string& column) const {
  const char* declared = nullptr;
  ColumnType type;
  // With no database name given, SQLite searches the main, temp and attached databases. A view, an
  // unknown table or column, and a column declared without a type all end as nullopt.
  if (sqlite3_table_column_metadata(db_.get(), nullptr, table.c_str(), column.c_str(), &declared,
                                    nullptr, nullptr, nullptr, nullptr) != SQLITE_OK ||
      !declared || !TypeFromDeclaration(declared, &type))
    return std::nullopt;
  return type;
}

Status Session::DescribeInput(const Statement& statement,
                              std::vector<std::optional<ColumnType>>* types) {
  const size_t count = static_cast<size_t>(statement.input_count());
  types->assign(count, std::nullopt);
  if (count == 0) return Status::Ok();
  Request request(this);
  DetachStreams();
  const int64_t version = SchemaVersion();
  // The kept result counts only while the schema version, the names generation and the parameter
  // count all match. A negative version never matches, so the types are then worked out again on
  // each call.
  if (version >= 0 && version == statement.input_types_schema_ &&
      names_generation_ == statement.input_types_names_ && statement.input_types_.size() == count) {
    *types = statement.input_types_;
    return Status::Ok();
  }
  for (const Command& command : statement.commands_) {
    if (command.kind != CommandKind::kSql || command.param_count == 0) continue;
    const ParamTargets targets = FindParamTargets(command);
    for (size_t k = 0; k < targets.params.size(); ++k) {
      const ParamTarget& target = targets.params[k];
      if (target.column.empty()) continue;
      std::optional<ColumnType> type;
      if (!target.table.empty()) {
        type = TableColumnType(target.table, target.column);
      } else {
        // The table the qualifier names (as alias or name), else the one
        // table of the statement that has such a column.
        int found = 0;
        // An alias hides the table name: with "orders o" the qualifier o matches and orders does
        // not. An empty qualifier matches every table in the list.
        for (const TableReference& ref : targets.tables) {
          const bool named = target.qualifier.empty() ||
                             vcl::SameText(target.qualifier, ref.alias.empty() ? ref.table : ref.alias);
          if (!named) continue;
          std::optional<ColumnType> t = TableColumnType(ref.table, target.column);
          // t is tested first, so tables without the column are not counted. If two tables have
          // it, found ends at 2 and the type is dropped as ambiguous.
          if (t && found++ == 0) type = t;
        }
        if (found != 1) type.reset();
      }
      // Parameters are numbered across the whole statement: with first_param 2, the command's
      // entry k = 1 fills slot 3.
      if (type && !IsLong(*type)) (*types)[static_cast<size_t>(command.first_param) + k] = type;
    }
  }
  statement.input_types_ = *types;
  statement.input_types_schema_ = version;
  statement.input_types_names_ = names_generation_;
  return Status::Ok();
}

}  // namespace sqlany
