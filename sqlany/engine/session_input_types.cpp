// Session: the types of a statement's input parameters, taken from the
// columns the statement writes them to or compares them with.
#include <sqlite3.h>

#include "sqlany/engine/param_targets.h"
#include "sqlany/engine/prepared_command.h"
#include "sqlany/engine/session.h"
#include "vcl/StrConv.h"

namespace sqlany {
namespace {

bool IsLong(const ColumnType& type) { return type.code == 456 || type.code == 528; }

}  // namespace

std::optional<ColumnType> Session::TableColumnType(const std::string& table,
                                                   const std::string& column) const {
  const char* declared = nullptr;
  ColumnType type;
  if (sqlite3_table_column_metadata(db_.get(), nullptr, table.c_str(), column.c_str(), &declared,
                                    nullptr, nullptr, nullptr, nullptr) != SQLITE_OK ||
      !declared || !TypeFromDeclaration(declared, &type))
    return std::nullopt;
  return type;
}

std::vector<std::optional<ColumnType>> Session::InputTypes(const Command& command) const {
  std::vector<std::optional<ColumnType>> types(static_cast<size_t>(command.param_count));
  const ParamTargets targets = FindParamTargets(command);
  for (size_t k = 0; k < targets.params.size() && k < types.size(); ++k) {
    const ParamTarget& target = targets.params[k];
    if (target.column.empty()) continue;
    std::optional<ColumnType> type;
    if (!target.table.empty()) {
      type = TableColumnType(target.table, target.column);
    } else {
      // The table the qualifier names (as alias or name), else the one
      // table of the statement that has such a column.
      int found = 0;
      for (const TableReference& ref : targets.tables) {
        const bool named = target.qualifier.empty() ||
                           vcl::SameText(target.qualifier, ref.alias.empty() ? ref.table : ref.alias);
        if (!named) continue;
        std::optional<ColumnType> t = TableColumnType(ref.table, target.column);
        if (t && found++ == 0) type = t;
      }
      if (found != 1) type.reset();
    }
    if (type && !IsLong(*type)) types[k] = type;
  }
  return types;
}

Status Session::DescribeInput(const Statement& statement,
                              std::vector<std::optional<ColumnType>>* types) {
  types->assign(static_cast<size_t>(statement.input_count()), std::nullopt);
  if (types->empty()) return Status::Ok();
  for (size_t i = 0; i < statement.commands_->size(); ++i) {
    const Command& command = (*statement.commands_)[i];
    if (command.kind != CommandKind::kSql || command.param_count == 0) continue;
    // Kept with the command's SQLite statement, which is made again when
    // the schema changed.
    PreparedCommand* kept = i < statement.prepared_.size() ? statement.prepared_[i].get() : nullptr;
    std::vector<std::optional<ColumnType>> found;
    if (kept && kept->input_types_found) {
      found = kept->input_types;
    } else {
      found = InputTypes(command);
      if (kept) {
        kept->input_types = found;
        kept->input_types_found = true;
      }
    }
    for (size_t k = 0; k < found.size(); ++k)
      if (static_cast<size_t>(command.first_param) + k < types->size())
        (*types)[static_cast<size_t>(command.first_param) + k] = found[k];
  }
  return Status::Ok();
}

}  // namespace sqlany
