// Opening, sharing and closing connections.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/thread_id.h"
#include "sabridge/bridge_lock.h"
#include "sabridge/connection.h"
#include "sabridge/events.h"
#include "sabridge/export_guard.h"
#include "sabridge/one_column_descriptor.h"
#include "vcl/StrConv.h"

namespace sabridge {
namespace {

constexpr size_t kMaxConnectText = 2963;
constexpr size_t kMaxName = 31;
constexpr int16_t kPaddingLength = 3000;
// 2963 + ";con=" + 31 + terminator
constexpr size_t kConnectBuffer = 3000;

// Records opened with a share key, in the order they were opened.
std::vector<sa_connection*> shared_connections GUARDED_BY(bridge_lock);

sa_connection* FindShared(const char* key) REQUIRES(bridge_lock) {
  for (sa_connection* c : shared_connections) {
    if (vcl::SameText(c->share_key, key)) return c;
  }
  return nullptr;
}

// Builds the longer array completely before touching the record, so a failed allocation throws
// with the old list and count intact. With 2 callbacks it allocates 3 entries, copies 2 and writes
// the new one at index 2.
void AppendCallback(sa_connection* c, sa_event_callback fn, intptr_t user) {
  auto* entries =
      static_cast<callback_entry*>(std::malloc(sizeof(callback_entry) * (c->callback_count + 1)));
  if (entries == nullptr) throw std::bad_alloc();  // the export's guard reports it
  if (c->callback_count > 0) {
    std::memcpy(entries, c->callbacks, sizeof(callback_entry) * c->callback_count);
  }
  entries[c->callback_count] = callback_entry{fn, user};
  std::free(c->callbacks);
  c->callbacks = entries;
  ++c->callback_count;
}

// Removes entry `index`; the list becomes nullptr when it empties. Without
// memory for a new list the old one shrinks in place: a close never fails.
void RemoveCallback(sa_connection* c, int index) {
  int remaining = c->callback_count - 1;
  callback_entry* entries = nullptr;
  if (remaining > 0) {
    entries = static_cast<callback_entry*>(std::malloc(sizeof(callback_entry) * remaining));
    if (entries == nullptr) {
      // The ranges overlap, hence memmove. With 4 entries and index 1, remaining is 3 and the 2
      // entries behind the gap move down one place.
      std::memmove(c->callbacks + index, c->callbacks + index + 1,
                   sizeof(callback_entry) * (remaining - index));
      c->callback_count = remaining;
      return;
    }
    std::memcpy(entries, c->callbacks, sizeof(callback_entry) * index);
    std::memcpy(entries + index, c->callbacks + index + 1,
                sizeof(callback_entry) * (remaining - index));
  }
  std::free(c->callbacks);
  c->callbacks = entries;
  c->callback_count = remaining;
}

// The entry a close removes: in a shared record the first one matching the
// closer's callback and user, otherwise the first one. -1 for none.
int EntryToRemove(const sa_connection* c, sa_event_callback fn, intptr_t user) {
  if (c->callback_count == 0) return -1;
  if (c->share_key == nullptr) return 0;
  for (int i = 0; i < c->callback_count; ++i) {
    if (c->callbacks[i].fn == fn && c->callbacks[i].user == user) return i;
  }
  return -1;
}

// Reads the database's BLANK_PADDING option: 0 or -2.
int ReadBlankPadding(sa_connection* c, const ClientApi& api) {
  short statement = 0;
  api.dbpp_prepare_describe(&c->sqlca, nullptr, kProgramName, &statement,
                            Text("SELECT BLANK_PADDING FROM SYS.SYSINFO"), nullptr, nullptr, 2, 0);
  if (Failed(c)) return SA_DATABASE_ERROR;
  char value[kPaddingLength] = {};
  OneColumnDescriptor padding_descriptor(SQLTYPE_STRING, kPaddingLength, value, nullptr);
  api.dbpp_select(&c->sqlca, nullptr, kProgramName, &statement, nullptr, padding_descriptor.get());
  int result = SA_OK;
  if (Failed(c)) {
    result = SA_DATABASE_ERROR;
  } else {
    // Ends the text inside the buffer even if the fetched value fills all 3000 bytes.
    value[kPaddingLength - 1] = '\0';
    c->no_blank_padding = vcl::SameText(value, "n") ? 1 : 0;
  }
  // Dropped in every case; a failed select stays the reported error.
  CleanUpKeepingError(c, api,
                      [&] { api.dbpp_dropstmt(&c->sqlca, nullptr, kProgramName, &statement); });
  // Also catches a drop that fails after a successful select, when result is still SA_OK.
  return Failed(c) ? SA_DATABASE_ERROR : result;
}

void AddCallback(sa_connection* c, const ClientApi& api, sa_event_callback fn, intptr_t user) {
  if (fn == nullptr) return;
  // A shared record that already has callbacks has its stubs in place. If the append below throws
  // after a registration, the stubs find an empty list and answer 0.
  if (c->share_key == nullptr || c->callback_count == 0) RegisterEventStubs(c, api);
  AppendCallback(c, fn, user);
}

// Either joins the record already open under the share key or makes a new one. Arguments refused
// before that leave *handle as it was. Once a record exists it stays in *handle even when a later
// step fails, so that sa_getlasterror can read the error and a close can free it.
int Open(sa_connection** handle, const char* name, const char* connect, const char* share_key,
         intptr_t user, sa_event_callback callback) REQUIRES(bridge_lock) {
  const ClientApi* api = Client();
  if (api == nullptr) return SA_BAD_ARGUMENT;
  const char* key = (share_key != nullptr && share_key[0] != '\0') ? share_key : nullptr;

  if (key != nullptr) {
    if (sa_connection* c = FindShared(key)) {
      // Only the thread that opened the shared connection may join it. Name and connect are not
      // looked at on this path, so they may be nullptr or differ from the first opener's.
      if (!c->connected || c->owner_thread != plat::GetCurrentThreadId()) return SA_BAD_ARGUMENT;
      *handle = c;
      ++c->share_count;
      AddCallback(c, *api, callback, user);
      return SA_OK;
    }
  }

  if (name == nullptr || connect == nullptr) return SA_BAD_ARGUMENT;
  if (strnlen(connect, kMaxConnectText + 1) > kMaxConnectText) return SA_BAD_ARGUMENT;
  if (strnlen(name, kMaxName + 1) > kMaxName) return SA_BAD_ARGUMENT;
  char text[kConnectBuffer];
  std::snprintf(text, sizeof text, "%s;con=%s", connect, name);

  auto* c = new sa_connection{};
  *handle = c;
  if (api->db_init(&c->sqlca) == 0) return SA_DATABASE_ERROR;
  c->initialised = 1;
  // Must come after db_init, which sets up the SQLCA, and before any stub is registered, since the
  // stubs read the record's address from here.
  std::memcpy(c->sqlca.sqlcaid, &c, sizeof c);

  api->db_string_connect(&c->sqlca, text);
  if (Failed(c)) return SA_DATABASE_ERROR;
  c->connected = 1;
  std::memcpy(c->name, name, std::strlen(name) + 1);

  // A failure here is returned only after the sharing fields are set, so a later close can count
  // down and take the record off the list in the usual way.
  int result = ReadBlankPadding(c, *api);

  if (key != nullptr) {
    c->owner_thread = plat::GetCurrentThreadId();
    c->share_key = strdup(key);
    c->share_count = 1;
    shared_connections.push_back(c);
  }
  if (result != SA_OK) return result;
  AddCallback(c, *api, callback, user);
  return SA_OK;
}

// Disconnects, finalises and frees the record. Without a client library
// (freed while connections were open) only the memory is released.
void CloseRecord(sa_connection* c) {
  // Undoes Open in reverse: the kept identity statement and its descriptor go while the connection
  // still exists, then the connection, then the SQLCA. The connected and initialised flags skip
  // whatever a failed open did not reach.
  if (const ClientApi* api = Client()) {
    if (c->connected) {
      if (c->identity_descriptor != nullptr) {
        api->dbpp_dropstmt(&c->sqlca, nullptr, kProgramName, &c->identity_statement);
        api->free_filled_sqlda(c->identity_descriptor);
      }
      api->dbpp_disconnect(&c->sqlca, c->name);
    }
    if (c->initialised) api->db_fini(&c->sqlca);
  }
  std::free(c->callbacks);
  std::free(c->share_key);
  ForgetKeptError(c);
  delete c;
}

// The handle is cleared before the work starts, so closing it again returns SA_OK, and a throw
// during the close makes the guard answer -3 instead of writing into the record.
int Close(sa_connection** handle, intptr_t user, sa_event_callback callback)
    REQUIRES(bridge_lock) {
  sa_connection* c = *handle;
  *handle = nullptr;
  if (c == nullptr) return SA_OK;

  int index = EntryToRemove(c, callback, user);
  if (index >= 0) {
    RemoveCallback(c, index);
    const ClientApi* api = Client();
    if (c->callback_count == 0 && api != nullptr) UnregisterEventStubs(c, *api);
  }

  if (c->share_key != nullptr) {
    // With two openers the first close takes the count from 2 to 1 and leaves the connection open;
    // the second reaches 0 and goes on. The list entry must go before CloseRecord frees the
    // record, or FindShared would read freed memory.
    if (--c->share_count > 0) return SA_OK;
    auto it = std::find(shared_connections.begin(), shared_connections.end(), c);
    if (it != shared_connections.end()) shared_connections.erase(it);
  }
  CloseRecord(c);
  return SA_OK;
}

}  // namespace
}  // namespace sabridge

extern "C" int32_t sa_connect(int32_t flag, sa_connection** handle, const char* name,
                              const char* connect, const char* share_key, intptr_t user,
                              sa_event_callback callback) {
  if (handle == nullptr) return SA_BAD_ARGUMENT;
  return sabridge::GuardExport(*handle, [&]() -> int32_t {
    // Recursive, so a callback that runs during an open or close can call sa_connect on the same
    // thread.
    vcl::RecursiveMutexLock lock(sabridge::bridge_lock);
    if (flag != 0) return sabridge::Open(handle, name, connect, share_key, user, callback);
    return sabridge::Close(handle, user, callback);
  });
}
