#include "sabridge/events.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "vcl/BoundaryGuard.h"

namespace sabridge {
namespace {

// The order in which the stubs are registered and removed.
constexpr int kEvents[] = {SQLANY_EVENT_WAIT,          SQLANY_EVENT_START,
                           SQLANY_EVENT_FINISH,        SQLANY_EVENT_MESSAGE,
                           SQLANY_EVENT_DEBUG_MESSAGE, SQLANY_EVENT_CONN_DROPPED};

sa_connection* RecordOf(SQLCA* sqlca) {
  sa_connection* c = nullptr;
  std::memcpy(&c, sqlca->sqlcaid, sizeof c);
  return c;
}

// A connection rarely has more callbacks than this; their copy then stays
// on the stack. Start and finish come twice with every call, so a heap copy
// each time is a cost every fetch pays.
constexpr int32_t kCallbacksOnStack = 8;

// Calls the callbacks over a copy of the list, so a callback that opens or
// closes a connection (and so replaces the list) cannot pull it away from
// under the loop. Returns what the last callback returned. The client
// library calls the stubs as C functions, so nothing is thrown back into it:
// a throw (no memory for the copy) answers 0.
int Dispatch(SQLCA* sqlca, int event, void* data) {
  return vcl::CatchAll(
      [&] {
        sa_connection* c = RecordOf(sqlca);
        if (c == nullptr || c->callback_count <= 0) return 0;
        const auto count = static_cast<size_t>(c->callback_count);
        // The usual single callback is copied into locals: a call through
        // the library's copy, and loads from the stack copy it just wrote,
        // cost more than the event itself on every fetch.
        if (count == 1) {
          const callback_entry only = c->callbacks[0];
          return only.fn(only.user, event, data);
        }
        std::array<callback_entry, kCallbacksOnStack> on_stack;
        std::vector<callback_entry> on_heap;
        callback_entry* entries = on_stack.data();
        if (count > on_stack.size()) {
          on_heap.resize(count);
          entries = on_heap.data();
        }
        std::copy(c->callbacks, c->callbacks + count, entries);
        int result = 0;
        for (size_t i = 0; i < count; ++i) result = entries[i].fn(entries[i].user, event, data);
        return result;
      },
      [](const char*) { return 0; });
}

int on_start(SQLCA* sqlca) { return Dispatch(sqlca, SQLANY_EVENT_START, nullptr); }
int on_wait(SQLCA* sqlca) { return Dispatch(sqlca, SQLANY_EVENT_WAIT, nullptr); }
int on_finish(SQLCA* sqlca) { return Dispatch(sqlca, SQLANY_EVENT_FINISH, nullptr); }

int on_message(SQLCA* sqlca, unsigned short type, int32_t code, unsigned short length, char* text) {
  sa_message message{type, code, length, text};
  return Dispatch(sqlca, SQLANY_EVENT_MESSAGE, &message);
}

// The library's argument (the connection name) is not passed on.
int on_connection_dropped(SQLCA* sqlca, char* /*conn_name*/) {
  return Dispatch(sqlca, SQLANY_EVENT_CONN_DROPPED, nullptr);
}

int on_debug_message(SQLCA* sqlca, char* text) {
  return Dispatch(sqlca, SQLANY_EVENT_DEBUG_MESSAGE, text);
}

SQLANY_CALLBACK StubFor(int event) {
  switch (event) {
    case SQLANY_EVENT_START:
      return reinterpret_cast<SQLANY_CALLBACK>(&on_start);
    case SQLANY_EVENT_WAIT:
      return reinterpret_cast<SQLANY_CALLBACK>(&on_wait);
    case SQLANY_EVENT_FINISH:
      return reinterpret_cast<SQLANY_CALLBACK>(&on_finish);
    case SQLANY_EVENT_MESSAGE:
      return reinterpret_cast<SQLANY_CALLBACK>(&on_message);
    case SQLANY_EVENT_CONN_DROPPED:
      return reinterpret_cast<SQLANY_CALLBACK>(&on_connection_dropped);
    case SQLANY_EVENT_DEBUG_MESSAGE:
      return reinterpret_cast<SQLANY_CALLBACK>(&on_debug_message);
  }
  return nullptr;
}

}  // namespace

void RegisterEventStubs(sa_connection* c, const ClientApi& api) {
  for (int event : kEvents) api.db_register_a_callback(&c->sqlca, event, StubFor(event));
}

void UnregisterEventStubs(sa_connection* c, const ClientApi& api) {
  for (int event : kEvents) api.db_register_a_callback(&c->sqlca, event, nullptr);
}

}  // namespace sabridge
