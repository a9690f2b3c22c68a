// Session: the translation and the SQLite statement that a prepared
// statement keeps for each SQL command, and when they are made again.
//
// A translation depends on what the dialect asked of the connection:
// whether names are variables (and their types), owners or tables. The
// session counts every change of its own variables, owners and schema
// (names_generation_); a kept command made before such a change is made
// again. Tables can also appear through other connections: a command whose
// translation asked about tables remembers the file's schema version and is
// made again when it differs. SQLite itself prepares a kept statement again
// when the schema changed under it.
//
// The session also keeps the last statements it prepared, by their text
// or, for a text with literals it binds, by its shape (literal_shape.h): a
// caller that drops a statement after each execution and prepares the same
// text again, or one with other such literals, gets the kept one back,
// unless the names or the file's schema changed since, so that errors a
// fresh prepare would report are still reported by Prepare.
#include <sqlite3.h>

#include <algorithm>

#include "sqlany/engine/prepared_command.h"
#include "sqlany/engine/session.h"

namespace sqlany {

Status Session::TranslateFor(const Command& command, PreparedCommand* out) {
  asked_tables_ = false;
  Status s = Translate(command, *this, &out->translated);
  out->names_generation = names_generation_;
  out->asked_tables = asked_tables_;
  if (asked_tables_) out->schema_version = SchemaVersion();
  return s;
}

int64_t Session::SchemaVersion() {
  sqlite3_stmt* st = schema_version_query_.get();
  if (!st) {
    if (schema_version_query_.Prepare(db_.get(), "PRAGMA schema_version") != SQLITE_OK) return -1;
    st = schema_version_query_.get();
  }
  int64_t version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_reset(st);
  return version;
}

bool Session::Fresh(const PreparedCommand& prepared) {
  if (prepared.names_generation != names_generation_) return false;
  if (!prepared.asked_tables) return true;
  int64_t version = SchemaVersion();  // -1 when it cannot be read: made again
  return version >= 0 && version == prepared.schema_version;
}

Status Session::Acquire(const Statement& statement, size_t index, CommandLease* lease) {
  std::shared_ptr<PreparedCommand>& kept = statement.prepared_[index];
  if (kept && !kept->in_use && Fresh(*kept)) {
    lease->Take(kept);
    return Status::Ok();
  }
  auto made = std::make_shared<PreparedCommand>();
  Status s = TranslateFor((*statement.commands_)[index], made.get());
  if (!s.ok()) return s;
  if (int rc = made->statement.Prepare(db_.get(), made->translated.sql); rc != SQLITE_OK)
    return SqliteError(rc);
  if (!kept || !kept->in_use) kept = made;  // a busy one stays with its holder
  lease->Take(std::move(made));
  return Status::Ok();
}

bool Session::ReuseKept(std::string_view key, bool shaped, Statement* statement) {
  auto found = std::find_if(kept_statements_.begin(), kept_statements_.end(),
                            [&](const KeptStatement& kept) {
                              return kept.shaped == shaped && kept.key == key;
                            });
  if (found == kept_statements_.end()) return false;
  Request request(this);
  DetachStreams();
  const PreparedCommand& prepared = *found->prepared;
  int64_t version = SchemaVersion();
  if (prepared.in_use || prepared.names_generation != names_generation_ || version < 0 ||
      version != found->schema_version) {
    kept_statements_.erase(found);
    return false;
  }
  statement->commands_ = found->commands;
  statement->prepared_.assign(1, found->prepared);
  std::rotate(kept_statements_.begin(), found, found + 1);  // most recent first
  ++prepare_counts_.reused;
  return true;
}

void Session::Keep(std::string_view key, bool shaped, const Statement& statement) {
  if (statement.commands_->size() != 1 || !statement.prepared_[0]) return;
  int64_t version = SchemaVersion();
  if (version < 0) return;
  std::erase_if(kept_statements_, [&](const KeptStatement& kept) {
    return kept.shaped == shaped && kept.key == key;
  });
  if (kept_statements_.size() >= kKeptStatements) kept_statements_.pop_back();
  kept_statements_.insert(kept_statements_.begin(),
                          {std::string(key), shaped, statement.commands_, statement.prepared_[0],
                           version});
}

}  // namespace sqlany
