// The client library as the bridge sees it: one table of its entry points,
// bound by name when the library is loaded. Every call the bridge makes into
// the client library goes through the table that Client() returns, so a
// test can put a recording fake in its place.
#pragma once

#include "sqlany/sqlca.h"

namespace sabridge {

struct ClientApi {
  decltype(&::db_version_check) db_version_check;
  decltype(&::db_init) db_init;
  decltype(&::db_fini) db_fini;
  decltype(&::db_string_connect) db_string_connect;
  decltype(&::dbpp_setconnect) dbpp_setconnect;
  decltype(&::dbpp_disconnect) dbpp_disconnect;
  decltype(&::dbpp_prepare_describe) dbpp_prepare_describe;
  decltype(&::dbpp_select) dbpp_select;
  decltype(&::dbpp_execute_into) dbpp_execute_into;
  decltype(&::dbpp_execute_imm) dbpp_execute_imm;
  decltype(&::dbpp_dropstmt) dbpp_dropstmt;
  decltype(&::dbpp_declare) dbpp_declare;
  decltype(&::dbpp_open) dbpp_open;
  decltype(&::dbpp_fetch) dbpp_fetch;
  decltype(&::dbpp_close) dbpp_close;
  decltype(&::dbpp_describe) dbpp_describe;
  decltype(&::dbpp_describe_cursor) dbpp_describe_cursor;
  decltype(&::dbpp_put_into) dbpp_put_into;
  decltype(&::dbpp_update) dbpp_update;
  decltype(&::dbpp_delete) dbpp_delete;
  decltype(&::dbpp_get_data) dbpp_get_data;
  decltype(&::dbpp_resume) dbpp_resume;
  decltype(&::dbpp_commit) dbpp_commit;
  decltype(&::dbpp_rollback) dbpp_rollback;
  decltype(&::db_cancel_request) db_cancel_request;
  decltype(&::sqlerror_message) sqlerror_message;
  decltype(&::db_register_a_callback) db_register_a_callback;
  decltype(&::alloc_sqlda) alloc_sqlda;
  decltype(&::free_sqlda) free_sqlda;
  decltype(&::fill_sqlda) fill_sqlda;
  decltype(&::free_filled_sqlda) free_filled_sqlda;
};

// The table of the loaded client library; nullptr while none is loaded.
// Safe to call from any thread.
const ClientApi* Client();

// Loads the client library (one counted load): 0, -4 or -5 as sa_init_dll.
// folder may be nullptr.
int LoadClient(const char* folder);

// Undoes one counted load; the library is unloaded with the last one.
// 0, or -1 when nothing is loaded or the system refuses to unload it.
int FreeClient();

// Tests only (not exported): makes `api` the client library, in place of a
// loaded one; nullptr ends that. The table must outlive its use.
void SetClientForTesting(const ClientApi* api);

}  // namespace sabridge
