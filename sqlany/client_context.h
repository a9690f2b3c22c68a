// State of the client library behind each SQLCA: its named connections,
// the current one, the registered callbacks, and the text of the last
// outcome. The library finds it by the SQLCA's address, never by the
// SQLCA's contents, so callers may keep their own data in sqlcaid.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqlany/engine/cursor_rows.h"
#include "sqlany/engine/session.h"
#include "sqlany/sqlca.h"
#include "vcl/Mutex.h"

namespace sqlany::client {

struct ClientContext;

// Orders connection and cursor names without regard to case; lookups take
// the caller's text as it is, without a lower-cased copy.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// A declared cursor; open while it has rows (see CursorRows for what each
// kind of cursor holds).
struct Cursor {
  short statement_number = 0;
  unsigned int options = 0;
  std::unique_ptr<CursorRows> rows;
  bool open() const { return rows != nullptr; }
};

class Connection : public SessionEvents {
 public:
  Connection(SQLCA* sqlca, ClientContext* context) : sqlca_(sqlca), context_(context) {}

  std::string name;
  std::shared_ptr<Session> session;
  std::map<short, std::shared_ptr<Statement>> statements;
  short last_statement = 0;
  std::map<std::string, Cursor, NameLess> cursors;
  // The cursor found last, by the exact text it was asked for: a fetch loop
  // asks for the same one each time. Forgotten when a cursor is removed.
  std::string recent_cursor_name;
  Cursor* recent_cursor = nullptr;
  // Kept from call to call, so that their storage is used again: the values
  // of an input descriptor, and the views of a fetched row.
  std::vector<Value> input;
  std::vector<ValueView> row;

  // SessionEvents: relayed to the context's callbacks.
  void OnWait() override;
  void OnMessage(int type, const std::string& text) override;
  void OnDebug(const std::string& text) override;
  void OnDropped() override;

 private:
  SQLCA* sqlca_;
  ClientContext* context_;
};

struct ClientContext : std::enable_shared_from_this<ClientContext> {
  vcl::Mutex mu;  // db_cancel_request reads the connections from another thread
  std::map<std::string, std::shared_ptr<Connection>, NameLess> connections GUARDED_BY(mu);
  std::shared_ptr<Connection> current GUARDED_BY(mu);
  // `current` as the SQLCA's own thread reads it, without the lock: only
  // that thread changes the selection (connect, select, disconnect,
  // db_fini), always through Select, so its own reads cannot race with a
  // change. Every call reads it; other threads read `current` under mu.
  Connection* selected = nullptr;
  SQLANY_CALLBACK callbacks[SQLANY_EVENT_COUNT] = {};
  std::string last_message;

  // Makes `connection` (nullptr: none) the current one.
  void Select(std::shared_ptr<Connection> connection) REQUIRES(mu) {
    current = std::move(connection);
    selected = current.get();
  }
};

std::shared_ptr<ClientContext> FindContext(SQLCA* sqlca);
// The context of an SQLCA for an entry point running on the SQLCA's own
// thread, without taking a reference (every call looks it up, and the
// reference's atomic counting showed in a fetch's cost); nullptr when there
// is none. It stays valid until db_fini on the SQLCA, which only that
// thread may call, and not from inside a call (sqlca.h): so for the whole
// of the entry point that looked it up.
ClientContext* OwnContext(SQLCA* sqlca);
std::shared_ptr<ClientContext> CreateContext(SQLCA* sqlca);  // replaces an earlier one
std::shared_ptr<ClientContext> RemoveContext(SQLCA* sqlca);

// Lookups on a connection; nullptr when there is none by that number/name.
std::shared_ptr<Statement> FindStatement(Connection& c, const short* stat);
Cursor* FindCursor(Connection& c, const char* name);
Status CursorNotDeclared(const char* name);  // -170
Status CursorNotOpen(const char* name);      // -180

// Writes row into output as a fetch does: truncation is a warning flag
// only.
Status PutRow(SQLCA* sqlca, const ValueView* row, size_t size, SQLDA* output);
Status PutRow(SQLCA* sqlca, const std::vector<Value>& row, SQLDA* output);

// Clears the outcome fields of the SQLCA.
void ResetOutcome(SQLCA* sqlca);
// Stores status in the SQLCA (code, message parameter, SQLSTATE) and its
// text in the context for sqlerror_message.
void SetOutcome(SQLCA* sqlca, ClientContext* context, const Status& status);

// One entry-point call on the current connection: resets the outcome,
// reports the request's start and finish through the callbacks, and
// stores the final status. It holds no references to the context and the
// connection: both stay while the call runs, since only the SQLCA's own
// thread may remove them, and not from a callback inside a call (sqlca.h).
class Call {
 public:
  explicit Call(SQLCA* sqlca);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // False (with -101 stored) when there is no usable current connection.
  bool Ready() const { return connection_ != nullptr; }
  Connection& connection() { return *connection_; }
  ClientContext& context() { return *context_; }
  // Stores the outcome; the last one stored counts.
  void Finish(const Status& status) { status_ = status; }
  void Finish(Status&& status) { status_ = std::move(status); }
  void SetRowCount(int64_t count);

 private:
  void Fire(int event);

  SQLCA* sqlca_;
  ClientContext* context_ = nullptr;
  Connection* connection_ = nullptr;
  Status status_;
};

}  // namespace sqlany::client
