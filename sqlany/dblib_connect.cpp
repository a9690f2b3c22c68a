// Entry points for setting up SQLCAs, connecting, selecting and closing
// connections, cancelling, callbacks and error texts.
#include <algorithm>
#include <cstring>

#include "sqlany/client_context.h"
#include "sqlany/entry_guard.h"
#include "sqlany/engine/connect_string.h"
#include "vcl/StrConv.h"

using sqlany::ConnectParams;
using sqlany::Session;
using sqlany::SessionOptions;
using sqlany::Status;
using namespace sqlany::client;
namespace sqlcode = sqlany::sqlcode;

namespace {

// Null becomes the empty name, which dbpp_disconnect takes as the current connection; lower case
// lets ALL and Current match its special words.
std::string NameOf(const char* name) { return name ? vcl::LowerCase(name) : std::string(); }

Status NotInitialised() {
  return Status::Error(sqlcode::kNotConnected, "Not connected to a database (db_init missing)");
}

}  // namespace

extern "C" {

unsigned int db_version_check(unsigned int version) {
  return GuardEntry(nullptr, 0u, [&]() -> unsigned int {
    return version == SQLANY_INTERFACE_VERSION ? 1 : 0;
  });
}

// Wipes the whole SQLCA, the caller's own data included, and gives it a fresh context, so
// connections made after an earlier db_init can no longer be reached through it.
unsigned int db_init(SQLCA* sqlca) {
  return GuardEntry(sqlca, 0u, [&]() -> unsigned int {
    if (!sqlca) return 0;
    std::memset(sqlca, 0, sizeof *sqlca);
    std::memcpy(sqlca->sqlcaid, "SQLCA   ", 8);
    ResetOutcome(sqlca);
    CreateContext(sqlca);
    return 1;
  });
}

unsigned int db_fini(SQLCA* sqlca) {
  return GuardEntry(sqlca, 0u, [&]() -> unsigned int {
    if (!sqlca) return 0;
    // Taken out of the map first, so that a new lookup finds nothing. A cancel that already found
    // the context holds its own reference and takes turns with the closing below through mu.
    std::shared_ptr<ClientContext> context = RemoveContext(sqlca);
    ResetOutcome(sqlca);
    if (context) {
      vcl::MutexLock lock(context->mu);
      context->Select(nullptr);
      context->connections.clear();  // closing a session rolls back
    }
    return 1;
  });
}

unsigned int db_string_connect(SQLCA* sqlca, char* str) {
  return GuardEntry(sqlca, 0u, [&]() -> unsigned int {
    if (!sqlca) return 0;
    ResetOutcome(sqlca);
    std::shared_ptr<ClientContext> context = FindContext(sqlca);
    if (!context) {
      SetOutcome(sqlca, nullptr, NotInitialised());
      return 0;
    }
    ConnectParams params;
    Status s = sqlany::ParseConnectString(str ? str : "", &params);
    std::string key = vcl::LowerCase(params.connection_name);
    if (s.ok()) {
      vcl::MutexLock lock(context->mu);
      // Checked before the session is opened, so that a duplicate name costs no connection. Keys
      // are lower case: with Main open, MAIN is refused.
      if (context->connections.count(key))
        s = Status::Error(sqlcode::kConnectionNameInUse, "Connection name is already in use");
    }
    std::unique_ptr<Session> session;
    // Opened with mu released, so that a slow connect does not hold up db_cancel_request.
    if (s.ok()) s = Session::Open(params, SessionOptions(), &session);
    if (!s.ok()) {
      SetOutcome(sqlca, context.get(), s);
      return 0;
    }
    auto connection = std::make_shared<Connection>(sqlca, context.get());
    connection->name = params.connection_name;
    connection->session = std::move(session);
    connection->session->SetEvents(connection.get());
    {
      vcl::MutexLock lock(context->mu);
      context->connections[key] = connection;
      context->Select(connection);
    }
    SetOutcome(sqlca, context.get(), Status::Ok());
    return 1;
  });
}

void dbpp_setconnect(SQLCA* sqlca, char* name) {
  GuardEntry(sqlca, [&] {
    if (!sqlca) return;
    ResetOutcome(sqlca);
    ClientContext* context = OwnContext(sqlca);
    if (!context) return SetOutcome(sqlca, nullptr, NotInitialised());
    // Callers select their connection before every statement: mostly the
    // current one already, named as it was at the connect. That needs
    // neither the lock nor a change, and its outcome, success, is the one
    // ResetOutcome left.
    const Connection* selected = context->selected;
    // Exact comparison: a connection opened as Main and asked for as MAIN takes the lookup below,
    // which ignores case. The message needs clearing here because ResetOutcome does not touch it.
    if (selected && name && selected->name == name) {
      context->last_message.clear();
      return;
    }
    Status s;
    {
      vcl::MutexLock lock(context->mu);
      // A null name looks for the connection with the empty name, whereas dbpp_disconnect takes
      // null as the current one. A failed lookup leaves the earlier selection in place.
      auto it = context->connections.find(std::string_view(name ? name : ""));
      if (it == context->connections.end()) {
        s = Status::Error(sqlcode::kConnectionNotFound, "Connection not found");
      } else {
        context->Select(it->second);
      }
    }
    SetOutcome(sqlca, context, s);
  });
}

void dbpp_disconnect(SQLCA* sqlca, char* name) {
  GuardEntry(sqlca, [&] {
    if (!sqlca) return;
    ResetOutcome(sqlca);
    std::shared_ptr<ClientContext> context = FindContext(sqlca);
    if (!context) return SetOutcome(sqlca, nullptr, NotInitialised());
    std::string key = NameOf(name);
    std::vector<std::shared_ptr<Connection>> closing;  // released outside the lock
    Status s;
    {
      vcl::MutexLock lock(context->mu);
      if (key == "all") {
        for (auto& entry : context->connections) closing.push_back(entry.second);
        context->connections.clear();
        context->Select(nullptr);
      } else {
        std::shared_ptr<Connection> target;
        if (key.empty() || key == "current") {
          target = context->current;
        } else {
          auto it = context->connections.find(key);
          if (it != context->connections.end()) target = it->second;
        }
        if (!target) {
          s = key.empty() || key == "current"
                  ? Status::Error(sqlcode::kNotConnected, "Not connected to a database")
                  : Status::Error(sqlcode::kConnectionNotFound, "Connection not found");
        } else {
          // Uses the target's own name, since key may be empty or the word current. Closing a
          // connection that is not the current one leaves the selection as it was.
          context->connections.erase(vcl::LowerCase(target->name));
          if (context->current == target) context->Select(nullptr);
          closing.push_back(std::move(target));
        }
      }
    }
    // Closing here, with mu free, lets a cancel from another thread get in meanwhile; the outcome
    // is stored once it is done.
    closing.clear();
    SetOutcome(sqlca, context.get(), s);
  });
}

// Can run while the SQLCA's own thread is inside a call, so it writes nothing to the SQLCA and
// reads current under mu, not selected.
int db_cancel_request(SQLCA* sqlca) {
  return GuardEntry(nullptr, 0, [&]() -> int {
    if (!sqlca) return 0;
    std::shared_ptr<ClientContext> context = FindContext(sqlca);
    if (!context) return 0;
    std::shared_ptr<Session> session;
    {
      vcl::MutexLock lock(context->mu);
      // The copied reference keeps the session alive through Cancel even if its connection is
      // closed meanwhile.
      if (context->current) session = context->current->session;
    }
    return session && session->Cancel() ? 1 : 0;
  });
}

char* sqlerror_message(SQLCA* sqlca, char* buffer, int max) {
  return GuardEntry(nullptr, buffer, [&]() -> char* {
    if (!buffer || max <= 0) return buffer;
    std::string text;
    if (sqlca) {
      std::shared_ptr<ClientContext> context = FindContext(sqlca);
      // Without a context the text comes from the SQLCA itself, by its length, since a full
      // sqlerrmc has no terminator; the clamp keeps a bad length inside the field.
      text = context ? context->last_message
                     : std::string(sqlca->sqlerrmc,
                                   std::clamp<int>(sqlca->sqlerrml, 0, sizeof sqlca->sqlerrmc));
    }
    // One byte is kept for the terminator: with max 8, "Row not found" comes out as "Row not".
    size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
  });
}

void db_register_a_callback(SQLCA* sqlca, int index, SQLANY_CALLBACK callback) {
  GuardEntry(sqlca, [&] {
    if (!sqlca || index < 0 || index >= SQLANY_EVENT_COUNT) return;
    std::shared_ptr<ClientContext> context = FindContext(sqlca);
    // A null callback switches the event off. Before db_init there is no context, so nothing is
    // registered and no error is stored.
    if (context) context->callbacks[index] = callback;
  });
}

}  // extern "C"
