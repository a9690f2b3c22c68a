/*
 * Keeps one nesting count per thread, so an apartment entered twice is left only after two
 * CoUninitialize calls.
 */
#include "platform/com_init.h"

namespace plat {

namespace {
thread_local int t_apartment_count = 0;
}

HRESULT CoInitialize() { return t_apartment_count++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_apartment_count > 0) --t_apartment_count;
}

bool CoIsInitialized() { return t_apartment_count > 0; }

}  // namespace plat
