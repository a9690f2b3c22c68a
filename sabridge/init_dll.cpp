#include "sabridge/client_api.h"
#include "sabridge/sabridge.h"

extern "C" int32_t sa_init_dll(int32_t flag, const char* folder) {
  return flag != 0 ? sabridge::LoadClient(folder) : sabridge::FreeClient();
}
