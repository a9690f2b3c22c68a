// One command of a prepared statement as SQLite runs it: its translation
// and the SQLite statement made from it, kept from one execution to the
// next so that an execution only resets, binds and steps. The session
// makes it again when what the translation asked of the connection has
// changed (see Session::Acquire).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sqlite_handles.h"
#include "sqlany/engine/column_types.h"
#include "sqlany/engine/dialect.h"

namespace sqlany {

struct PreparedCommand {
  TranslatedSql translated;
  plat::SqliteStatement statement;  // get() is nullptr for a command of comments only
  // The session's names generation when the command was translated.
  uint64_t names_generation = 0;
  // The translation asked whether names are tables, and the file's schema
  // version then.
  bool asked_tables = false;
  int64_t schema_version = 0;
  // Running, or stepped by an open cursor: another execution of the same
  // command meanwhile gets a statement of its own.
  bool in_use = false;
  // SELECT count(*) over the command, for cursors that report exact row
  // counts; made on first use.
  plat::SqliteStatement count_statement;
  // The types of the command's parameters (Session::DescribeInput), found
  // on first use: a caller may describe them before every execution.
  bool input_types_found = false;
  std::vector<std::optional<ColumnType>> input_types;
};

// Holds a prepared command while it runs; resets its statement and frees
// it for the next execution when released.
class CommandLease {
 public:
  CommandLease() = default;
  ~CommandLease() { Release(); }
  CommandLease(CommandLease&& other) noexcept : command_(std::move(other.command_)) {}
  CommandLease& operator=(CommandLease&& other) noexcept {
    Release();
    command_ = std::move(other.command_);
    return *this;
  }

  void Take(std::shared_ptr<PreparedCommand> command) {
    Release();
    command_ = std::move(command);
    command_->in_use = true;
  }
  void Release() {
    if (!command_) return;
    sqlite3_reset(command_->statement.get());
    command_->in_use = false;
    command_.reset();
  }
  bool held() const { return command_ != nullptr; }
  PreparedCommand& command() const { return *command_; }
  sqlite3_stmt* statement() const { return command_->statement.get(); }

 private:
  std::shared_ptr<PreparedCommand> command_;
};

}  // namespace sqlany
