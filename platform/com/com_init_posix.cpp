/*
 * Counts the calling thread's COM initializations: each successful CoInitializeEx needs its own
 * CoUninitialize, and the first fixes the apartment model until the count returns to zero.
 */
#include "platform/com/com_init.h"

#include "platform/internal/com_thread_state.h"

namespace plat {

HRESULT CoInitializeEx(void* reserved, uint32_t model) {
  if (reserved != nullptr || (model != COINIT_MULTITHREADED && model != COINIT_APARTMENTTHREADED)) {
    return E_INVALIDARG;
  }
  internal::ComThreadState* state = gw_com_thread_state();
  if (state->apartment_count == 0) {
    state->apartment_model = model;
  } else if (state->apartment_model != model) {
    return RPC_E_CHANGED_MODE;
  }
  // Two calls with the same model answer S_OK, then S_FALSE, and leave the count at 2.
  return state->apartment_count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize() { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  internal::ComThreadState* state = gw_com_thread_state();
  if (state->apartment_count == 0) return;
  if (--state->apartment_count == 0) {
    // Only the last balancing call drops the thread's error information.
    state->has_error = false;
    state->error = {};
  }
}

bool CoIsInitialized() { return gw_com_thread_state()->apartment_count > 0; }

}  // namespace plat
