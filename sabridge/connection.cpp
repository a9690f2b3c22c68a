/*
 * Makes a record's connection current before client calls, and carries the first error of a failed
 * call across the clean-up after it by saving the SQLCA and the message text on the record.
 */
#include "sabridge/connection.h"

#include <cstdlib>
#include <cstring>

namespace sabridge {
namespace {
// Room for a message text; callers read it into buffers of this size too.
constexpr int kMessageBuffer = 3000;
}  // namespace

char kProgramName[] = "sabridge";

int select_connection(sa_connection* c, const ClientApi** api) {
  if (c == nullptr) return SA_BAD_ARGUMENT;
  const ClientApi* client = Client();
  if (client == nullptr) return SA_BAD_ARGUMENT;
  ForgetKeptError(c);
  client->dbpp_setconnect(&c->sqlca, c->name);
  if (Failed(c)) return SA_DATABASE_ERROR;
  *api = client;
  return SA_OK;
}

void ForgetKeptError(sa_connection* c) {
  std::free(c->kept_error_text);
  c->kept_error_text = nullptr;
}

void CleanUpKeepingError(sa_connection* c, const ClientApi& api,
                         const std::function<void()>& cleanup) {
  if (!Failed(c)) {
    cleanup();
    return;
  }
  SQLCA first = c->sqlca;
  char text[kMessageBuffer] = {};
  // The message must be fetched before cleanup, whose calls overwrite the SQLCA. A text kept by an
  // earlier clean-up stays.
  if (c->kept_error_text == nullptr) api.sqlerror_message(&c->sqlca, text, sizeof text);
  cleanup();
  c->sqlca = first;
  if (c->kept_error_text == nullptr) c->kept_error_text = strdup(text);
}

}  // namespace sabridge
