// The connection record behind a handle, and what every function that works
// on a connection shares: selecting it, reading its SQL code, keeping an
// error across a clean-up step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "sabridge/client_api.h"
#include "sabridge/sabridge.h"
#include "sqlany/sqlca.h"

struct callback_entry {
  sa_event_callback fn;
  intptr_t user;
};

// One per opened connection; created zero-filled, freed at the final close.
// The head is the client library's SQLCA, whose first 8 bytes (its
// identifier) hold the record's own address once initialised, so that the
// event stubs find the record from the SQLCA they are called with.
struct sa_connection {
  SQLCA sqlca;
  char name[32];              // the client library knows the connection by it
  callback_entry* callbacks;  // heap array, replaced at every change
  int32_t callback_count;
  int32_t initialised;  // the client library has initialised sqlca
  int32_t connected;
  int32_t no_blank_padding;  // the database's BLANK_PADDING option is off
  char* share_key;           // heap copy; nullptr when not shared
  int32_t share_count;
  uint32_t owner_thread;       // thread id of the opener of a shared one
  SQLDA* identity_descriptor;  // made by the first sa_getidentity
  int16_t identity_statement;
  char debug_text[256];  // nothing writes it; sa_getdebmsg copies it
  // Not part of the published layout: the text of an error kept across a
  // clean-up step (heap copy; nullptr when none).
  char* kept_error_text;
};

static_assert(offsetof(sa_connection, sqlca) == 0);
static_assert(offsetof(sa_connection, name) == 136);
static_assert(offsetof(sa_connection, callbacks) == 168);
static_assert(offsetof(sa_connection, callback_count) == 176);
static_assert(offsetof(sa_connection, initialised) == 180);
static_assert(offsetof(sa_connection, connected) == 184);
static_assert(offsetof(sa_connection, no_blank_padding) == 188);
static_assert(offsetof(sa_connection, share_key) == 192);
static_assert(offsetof(sa_connection, share_count) == 200);
static_assert(offsetof(sa_connection, owner_thread) == 204);
static_assert(offsetof(sa_connection, identity_descriptor) == 208);
static_assert(offsetof(sa_connection, identity_statement) == 216);
static_assert(offsetof(sa_connection, debug_text) == 218);
static_assert(sizeof(callback_entry) == 16);

namespace sabridge {

// The program name passed with every statement call.
extern char kProgramName[];

// The client library's prototypes lack const on texts they only read.
inline char* Text(const char* s) { return const_cast<char*>(s); }

inline int SqlCode(const sa_connection* c) { return c->sqlca.sqlcode; }
inline bool Failed(const sa_connection* c) { return c->sqlca.sqlcode < 0; }

// Makes the connection the client library's current one and sets *api to
// the client table: 0, -2 when the client library refuses, -3 for a nullptr
// connection or when no client library is loaded. Forgets any kept error.
int select_connection(sa_connection* c, const ClientApi** api);

// Runs `cleanup` (client calls after a failed one) so that the connection
// still reports the first failure afterwards: its SQLCA is put back and its
// message text kept for sa_getlasterror until the next selection. Without a
// failure pending it just runs `cleanup`.
void CleanUpKeepingError(sa_connection* c, const ClientApi& api,
                         const std::function<void()>& cleanup);

// Releases the kept error text.
void ForgetKeptError(sa_connection* c);

}  // namespace sabridge
