/*
 * Gives each thread its own state, default-initialised and destroyed at thread exit.
 */
#include "platform/internal/com_thread_state.h"

extern "C" plat::internal::ComThreadState* gw_com_thread_state() noexcept {
  static thread_local plat::internal::ComThreadState state;
  return &state;
}
