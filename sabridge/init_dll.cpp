/*
 * Loads or frees the client library by flag; the guard gets null because no connection exists.
 */
#include "sabridge/client_api.h"
#include "sabridge/export_guard.h"
#include "sabridge/sabridge.h"

extern "C" int32_t sa_init_dll(int32_t flag, const char* folder) {
  return sabridge::GuardExport(nullptr, [&]() -> int32_t {
    return flag != 0 ? sabridge::LoadClient(folder) : sabridge::FreeClient();
  });
}
