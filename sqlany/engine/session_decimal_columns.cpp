// Session: at connect, the decimal columns of tables that were made
// without the engine (with SQLite directly, or by an earlier version) are
// declared exactly (decimal_columns.h), and the numbers they hold become
// decimal text, so that what is written to them from now on keeps every
// digit. Done once per table, in one transaction; a file whose tables are
// all declared so is only read.
#include <sqlite3.h>

#include "platform/sqlite_handles.h"
#include "sqlany/engine/decimal_columns.h"
#include "sqlany/engine/session.h"
#include "sqlany/engine/sqlite_values.h"

namespace sqlany {

struct DecimalTableUpgrade {
  std::string table;
  std::string sql;                   // its CREATE TABLE, rewritten
  std::vector<std::string> columns;  // the decimal columns
};

namespace {

Status ReadFailed(sqlite3* db) {
  return Status::Error(sqlcode::kRuntimeError,
                       std::string("Cannot read the tables of the database: ") + sqlite3_errmsg(db));
}

bool WithoutRowid(const std::vector<Token>& tokens) {
  const Token* previous = nullptr;
  for (const Token& t : tokens) {
    if (!t.Significant()) continue;
    if (previous && previous->IsWord("without") && t.IsWord("rowid")) return true;
    previous = &t;
  }
  return false;
}

// The tables whose CREATE TABLE declares a decimal column not exactly.
Status FindUpgrades(sqlite3* db, std::vector<DecimalTableUpgrade>* out) {
  out->clear();
  plat::SqliteStatement find;
  // LIKE ignores case: a cheap filter before the tokens are looked at.
  if (find.Prepare(db, "SELECT name, sql FROM main.sqlite_schema WHERE type = 'table' AND"
                       " sql IS NOT NULL AND (sql LIKE '%dec%' OR sql LIKE '%num%' OR"
                       " sql LIKE '%money%')") != SQLITE_OK)
    return ReadFailed(db);
  int rc;
  while ((rc = sqlite3_step(find.get())) == SQLITE_ROW) {
    std::vector<Token> tokens = Tokenize(ColumnView(find.get(), 1).bytes);
    // A table without row ids is stored in the order of its key, which a
    // new collation would break: it keeps its columns as they are.
    if (WithoutRowid(tokens)) continue;
    std::vector<std::string> columns = DeclareDecimalColumnsExact(&tokens);
    if (columns.empty()) continue;
    DecimalTableUpgrade upgrade{ReadColumn(find.get(), 0).bytes, "", std::move(columns)};
    for (const Token& t : tokens) upgrade.sql += t.text;
    out->push_back(std::move(upgrade));
  }
  return rc == SQLITE_DONE ? Status::Ok() : ReadFailed(db);
}

}  // namespace

Status Session::DeclareDecimalColumns() {
  std::vector<DecimalTableUpgrade> upgrades;
  Status s = FindUpgrades(db_.get(), &upgrades);
  if (!s.ok() || upgrades.empty()) return s;
  s = ExecPlain("BEGIN IMMEDIATE");
  if (s.ok()) s = FindUpgrades(db_.get(), &upgrades);  // another connection may have done it
  if (s.ok()) s = RewriteTables(upgrades);
  for (const DecimalTableUpgrade& u : upgrades) {
    if (!s.ok()) break;
    s = ConvertDecimalValues(u.table, u.columns);
  }
  if (s.ok()) s = ExecPlain("COMMIT");
  if (s.ok()) return s;
  if (InTransaction()) ExecPlain("ROLLBACK");
  ExecPlain("PRAGMA writable_schema=RESET");
  return Status::Error(sqlcode::kRuntimeError,
                       "Cannot declare the decimal columns of the database exactly: " + s.text);
}

// Changes the tables' CREATE TABLE texts in place: only the declared types
// and collations change, not how rows are stored. The new schema version
// makes every connection read the schema again.
Status Session::RewriteTables(const std::vector<DecimalTableUpgrade>& upgrades) {
  const int64_t version = SchemaVersion();
  if (version < 0) return ReadFailed(db_.get());
  int defensive = 0;
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  Status s = ExecPlain("PRAGMA writable_schema=ON");
  for (const DecimalTableUpgrade& u : upgrades) {
    if (!s.ok()) break;
    plat::SqliteStatement update;
    int rc = update.Prepare(db_.get(),
                            "UPDATE main.sqlite_schema SET sql = ?1 WHERE type = 'table' AND name = ?2");
    if (rc == SQLITE_OK) {
      Bind(update.get(), 1, Value::Text(u.sql));
      Bind(update.get(), 2, Value::Text(u.table));
      rc = sqlite3_step(update.get());
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) s = SqliteError(rc);
  }
  if (s.ok()) s = ExecPlain(("PRAGMA schema_version=" + std::to_string(version + 1)).c_str());
  Status reset = ExecPlain("PRAGMA writable_schema=RESET");
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
  return s.ok() ? reset : s;
}

// Numbers in the columns become text (SQLite writes a double with 15
// significant digits, as it shows it), and the indexes follow the new
// collation. The table's triggers are set aside meanwhile: rewriting a
// value's form is no change of the row.
Status Session::ConvertDecimalValues(const std::string& table, const std::vector<std::string>& columns) {
  std::vector<std::pair<std::string, std::string>> triggers;  // name, CREATE TRIGGER
  {
    plat::SqliteStatement find;
    if (find.Prepare(db_.get(), "SELECT name, sql FROM main.sqlite_schema WHERE type = 'trigger'"
                                " AND tbl_name = ?1 AND sql IS NOT NULL") != SQLITE_OK)
      return ReadFailed(db_.get());
    Bind(find.get(), 1, Value::Text(table));
    while (sqlite3_step(find.get()) == SQLITE_ROW)
      triggers.emplace_back(ReadColumn(find.get(), 0).bytes, ReadColumn(find.get(), 1).bytes);
  }
  std::string sets, numbers;
  for (const std::string& column : columns) {
    sets += (sets.empty() ? "" : ", ") + QuoteName(column) + " = " + QuoteName(column);
    numbers += (numbers.empty() ? "" : " OR ") + std::string("typeof(") + QuoteName(column) +
               ") IN ('integer', 'real')";
  }
  Status s;
  for (const auto& [name, sql] : triggers)
    if (s.ok()) s = ExecPlain(("DROP TRIGGER main." + QuoteName(name)).c_str());
  if (s.ok())
    s = ExecPlain(("UPDATE main." + QuoteName(table) + " SET " + sets + " WHERE " + numbers).c_str());
  for (const auto& [name, sql] : triggers)
    if (s.ok()) s = ExecPlain(sql.c_str());
  if (s.ok()) s = ExecPlain(("REINDEX main." + QuoteName(table)).c_str());
  return s;
}

}  // namespace sqlany
