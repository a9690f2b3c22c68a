// Session: inserting, updating and deleting rows through a cursor. The
// table comes from what SQLite reports about the cursor's query; values
// always travel as bound parameters and names are quoted as identifiers.
#include <sqlite3.h>

#include <set>
#include <utility>

#include "sqlany/engine/session.h"
#include "sqlany/engine/sqlite_values.h"
#include "vcl/StrConv.h"

namespace sqlany {
namespace {

using TableSet = std::set<std::pair<std::string, std::string>>;  // (schema, table)

// The schema is always part of the name: without it SQLite would look in temp first, and a temp
// table of the same name could be changed instead.
std::string QualifiedName(const CursorTable& t) {
  return QuoteName(t.database) + "." + QuoteName(t.table);
}

Status NotUpdatable(const std::string& what) {
  return Status::Error(sqlcode::kNotImplemented,
                       "Feature 'changes through a cursor " + what + "' not implemented");
}

// Authorizer that records every table a statement reads while SQLite
// prepares it: views show up as the tables beneath them, and a join or a
// subquery as more than one table.
int CollectReads(void* data, int action, const char* table, const char*, const char* schema,
                 const char*) {
  // One read is reported per column, but the set folds them: a query using three columns of one
  // table leaves one entry. Lower case makes the entries comparable however the schema spells the
  // names.
  if (action == SQLITE_READ && table && schema)
    static_cast<TableSet*>(data)->emplace(vcl::LowerCase(schema), vcl::LowerCase(table));
  return SQLITE_OK;
}

// How many tables the query plan walks. A table of a join that gives no
// column is never read, so the authorizer alone misses it; the plan does
// not.
int CountTableScans(sqlite3* db, const std::string& sql) {
  plat::SqliteStatement plan;
  // -1 can never equal the single scan FindCursorTable asks for, so a plan that cannot be prepared
  // refuses the cursor.
  if (plan.Prepare(db, "EXPLAIN QUERY PLAN " + sql) != SQLITE_OK) return -1;
  int scans = 0;
  while (sqlite3_step(plan.get()) == SQLITE_ROW) {
    std::string detail = ReadColumn(plan.get(), 3).AsText();
    // A table joined to itself gives two such lines though the authorizer's set holds one entry.
    // Lines such as "USE TEMP B-TREE FOR ORDER BY" walk no table and are not counted.
    if (detail.rfind("SCAN ", 0) == 0 || detail.rfind("SEARCH ", 0) == 0) ++scans;
  }
  return scans;
}

bool SameName(const char* a, const std::string& lower_b) {
  return a && vcl::LowerCase(a) == lower_b;
}

// "name" = ?, ... for the plain columns that have a value (each table
// column once), with their values in params.
std::vector<std::string> AssignedColumns(const CursorTable& table, const CursorValues& values,
                                         std::vector<Value>* params) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  // names and params grow together, so names[k] belongs to params[k] and callers can number its
  // placeholder k + 1. That needs params to come in empty. A values list shorter than the columns
  // leaves the rest unassigned.
  for (size_t i = 0; i < table.columns.size() && i < values.size(); ++i) {
    if (table.columns[i].empty() || !values[i]) continue;
    // The first value wins when a column is selected twice: for SELECT a, b, a with the values 1,
    // none, 3 only a = 1 is assigned.
    if (!seen.insert(vcl::LowerCase(table.columns[i])).second) continue;
    names.push_back(QuoteName(table.columns[i]));
    params->push_back(*values[i]);
  }
  return names;
}

}  // namespace

Status Session::FindCursorTable(const Statement& statement, CursorTable* out) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  if (statement.commands_->size() != 1 || (*statement.commands_)[0].kind != CommandKind::kSql)
    return NotUpdatable("over no query");
  DetachStreams();  // the change that follows must not run under a half-read cursor
  TranslatedSql translated;
  Status s = Translate((*statement.commands_)[0], *this, &translated);
  if (!s.ok()) return s;
  TableSet reads;
  plat::SqliteStatement query;
  // reads lives on this stack frame and the connection keeps the pointer, so the authorizer must
  // come off right after this one prepare, before any return.
  sqlite3_set_authorizer(db_.get(), CollectReads, &reads);
  int rc = query.Prepare(db_.get(), translated.sql);
  sqlite3_set_authorizer(db_.get(), nullptr, nullptr);
  if (rc != SQLITE_OK) return SqliteError(rc);
  if (!query.get() || sqlite3_column_count(query.get()) == 0) return NotUpdatable("over no query");
  if (reads.size() != 1 || CountTableScans(db_.get(), translated.sql) != 1)
    return NotUpdatable("not over exactly one table");

  CursorTable t;
  t.database = reads.begin()->first;
  t.table = reads.begin()->second;
  bool any_column = false;
  for (int i = 0; i < sqlite3_column_count(query.get()); ++i) {
    const char* origin = sqlite3_column_origin_name(query.get(), i);
    bool plain = origin && SameName(sqlite3_column_database_name(query.get(), i), t.database) &&
                 SameName(sqlite3_column_table_name(query.get(), i), t.table);
    // An empty string holds the place of an expression, so columns[i] stays the cursor's column i.
    t.columns.push_back(plain ? origin : "");
    any_column = any_column || plain;
  }
  if (!any_column) return NotUpdatable("without a column of its table");

  // The table's own columns: its primary key, and which row-id names they hide.
  plat::SqliteStatement info;
  // pk is 0 outside the key and otherwise the column's place in it, 1 upward, so key parts arrive
  // in key order.
  rc = info.Prepare(db_.get(), "SELECT name, pk FROM pragma_table_info(?1, ?2) ORDER BY pk");
  if (rc != SQLITE_OK) return SqliteError(rc);
  Bind(info.get(), 1, Value::Text(t.table));
  Bind(info.get(), 2, Value::Text(t.database));
  std::set<std::string> names;
  bool key_complete = true;
  while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
    std::string name = vcl::LowerCase(ReadColumn(info.get(), 0).AsText());
    names.insert(name);
    // The name is already recorded above: ordinary columns can hide a row-id name too.
    if (sqlite3_column_int(info.get(), 1) == 0) continue;
    int found = -1;
    for (size_t i = 0; i < t.columns.size() && found < 0; ++i)
      if (vcl::LowerCase(t.columns[i]) == name) found = static_cast<int>(i);
    if (found < 0) key_complete = false;
    // key holds positions in the cursor's columns, not names. With the key (region, id) and SELECT
    // id, name, region it becomes {2, 0}.
    t.key.push_back(found);
  }
  if (rc != SQLITE_DONE) return SqliteError(rc);
  // Part of a key could match several rows. With an empty key FindRowId refuses updates and
  // deletes, while InsertRow, which needs no key, still works.
  if (!key_complete) t.key.clear();
  for (const char* rowid : {"rowid", "_rowid_", "oid"}) {
    if (!names.count(rowid)) {
      t.rowid = rowid;
      break;
    }
  }
  // Prepared but never stepped: preparing alone fails when the table has no row id, as with
  // WITHOUT ROWID.
  plat::SqliteStatement probe;
  if (t.rowid.empty() ||
      probe.Prepare(db_.get(), "SELECT " + t.rowid + " FROM " + QualifiedName(t)) != SQLITE_OK)
    return NotUpdatable("over a table without row ids");
  *out = std::move(t);
  return Status::Ok();
}

Status Session::RunWrite(const std::string& sql, const std::vector<Value>& params,
                         int64_t* rowid) {
  plat::SqliteStatement write;
  int rc = write.Prepare(db_.get(), sql);
  if (rc != SQLITE_OK) return SqliteError(rc);
  for (size_t i = 0; i < params.size(); ++i) Bind(write.get(), static_cast<int>(i) + 1, params[i]);
  Status s = BeginIfNeeded();
  if (!s.ok()) return s;
  while ((rc = sqlite3_step(write.get())) == SQLITE_ROW) {
    if (rowid) *rowid = sqlite3_column_int64(write.get(), 0);
  }
  return rc == SQLITE_DONE ? Status::Ok() : SqliteError(rc);
}

// Reads the row back after a write, so that stored shows defaults, converted values and what
// triggers did. given only fills the columns that are expressions, which the table cannot supply.
Status Session::ReadRow(const CursorTable& table, int64_t rowid, const CursorValues& given,
                        std::vector<Value>* stored) {
  std::string items;
  for (const std::string& column : table.columns) {
    if (column.empty()) continue;
    items += (items.empty() ? "" : ", ") + QuoteName(column);
  }
  plat::SqliteStatement read;
  std::string sql =
      "SELECT " + items + " FROM " + QualifiedName(table) + " WHERE " + table.rowid + " = ?1";
  int rc = read.Prepare(db_.get(), sql);
  if (rc != SQLITE_OK) return SqliteError(rc);
  Bind(read.get(), 1, Value::Integer(rowid));
  rc = sqlite3_step(read.get());
  if (rc == SQLITE_DONE) return NoCurrentRow();
  if (rc != SQLITE_ROW) return SqliteError(rc);
  stored->clear();
  int next = 0;
  // i walks the cursor's columns and next the shorter select list. With columns id, (expression),
  // name, the list is id, name: i = 0 reads item 0, i = 1 takes given[1] or NULL, i = 2 reads item
  // 1.
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!table.columns[i].empty()) {
      stored->push_back(ReadColumn(read.get(), next++));
    } else {
      stored->push_back(i < given.size() && given[i] ? *given[i] : Value::Null());
    }
  }
  return Status::Ok();
}

// Finds the row by the key values in current, not by a remembered row id, so a row that was
// deleted or whose key has changed since is reported as no current row.
Status Session::FindRowId(const CursorTable& table, const std::vector<Value>& current,
                          int64_t* rowid) {
  if (table.key.empty()) return NotUpdatable("whose key is not among its columns");
  // The terms use IS instead of =, because SQLite lets key columns of many tables hold NULL and =
  // would never match it.
  std::string where;
  for (size_t k = 0; k < table.key.size(); ++k) {
    where += (k ? " AND " : "") + QuoteName(table.columns[table.key[k]]) + " IS ?" +
             std::to_string(k + 1);
  }
  plat::SqliteStatement find;
  std::string sql =
      "SELECT " + table.rowid + " FROM " + QualifiedName(table) + " WHERE " + where;
  int rc = find.Prepare(db_.get(), sql);
  if (rc != SQLITE_OK) return SqliteError(rc);
  for (size_t k = 0; k < table.key.size(); ++k) {
    size_t at = static_cast<size_t>(table.key[k]);
    Bind(find.get(), static_cast<int>(k) + 1, at < current.size() ? current[at] : Value::Null());
  }
  rc = sqlite3_step(find.get());
  if (rc == SQLITE_DONE) return NoCurrentRow();
  if (rc != SQLITE_ROW) return SqliteError(rc);
  *rowid = sqlite3_column_int64(find.get(), 0);
  return Status::Ok();
}

Status Session::InsertRow(const CursorTable& table, const CursorValues& values,
                          std::vector<Value>* stored) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  Request request(this);
  DetachStreams();
  std::vector<Value> params;
  std::vector<std::string> names = AssignedColumns(table, values, &params);
  std::string sql = "INSERT INTO " + QualifiedName(table);
  // SQLite accepts no empty column list, so a row without any given value needs this form.
  if (names.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    std::string columns, marks;
    for (size_t i = 0; i < names.size(); ++i) {
      columns += (i ? ", " : "") + names[i];
      marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    sql += " (" + columns + ") VALUES (" + marks + ")";
  }
  int64_t rowid = 0;
  Status s = RunWrite(sql + " RETURNING " + table.rowid, params, &rowid);
  if (!s.ok()) return s;
  return ReadRow(table, rowid, values, stored);
}

Status Session::UpdateRow(const CursorTable& table, const std::vector<Value>& current,
                          const CursorValues& values, std::vector<Value>* stored) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  Request request(this);
  DetachStreams();
  int64_t rowid = 0;
  Status s = FindRowId(table, current, &rowid);
  if (!s.ok()) return s;
  std::vector<Value> params;
  std::vector<std::string> names = AssignedColumns(table, values, &params);
  // With nothing to assign no UPDATE runs and no trigger fires, but the row is still read back.
  if (!names.empty()) {
    std::string sets;
    for (size_t i = 0; i < names.size(); ++i)
      sets += (i ? ", " : "") + names[i] + " = ?" + std::to_string(i + 1);
    // Bound last, so its number is params.size(): two assignments take ?1 and ?2, the row id ?3.
    params.push_back(Value::Integer(rowid));
    // The row id moves when its alias column is set: follow it.
    s = RunWrite("UPDATE " + QualifiedName(table) + " SET " + sets + " WHERE " + table.rowid +
                     " = ?" + std::to_string(params.size()) + " RETURNING " + table.rowid,
                 params, &rowid);
    if (!s.ok()) return s;
  }
  // Expression columns are not computed again: unless values gives one, they keep what current
  // held. For plain columns ReadRow ignores these entries.
  CursorValues kept(values);
  for (size_t i = 0; i < kept.size() && i < current.size(); ++i)
    if (!kept[i]) kept[i] = current[i];
  return ReadRow(table, rowid, kept, stored);
}

Status Session::DeleteRow(const CursorTable& table, const std::vector<Value>& current) {
  if (dropped_) return Status::Error(sqlcode::kNotConnected, "Not connected to a database");
  Request request(this);
  DetachStreams();
  int64_t rowid = 0;
  Status s = FindRowId(table, current, &rowid);
  if (!s.ok()) return s;
  return RunWrite("DELETE FROM " + QualifiedName(table) + " WHERE " + table.rowid + " = ?1",
                  {Value::Integer(rowid)}, nullptr);
}

}  // namespace sqlany
