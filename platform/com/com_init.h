// Per-thread COM initialisation: the thread's apartment.
//
// A thread enters an apartment before it creates or calls COM objects and
// leaves it when done. The model is recorded, not enforced: objects are
// called directly on whatever thread calls them, so an apartment-threaded
// object must be used on the thread that created it, which is the caller's
// duty. Every module of the process shares the thread's state
// (platform/internal/com_thread_state.h).
#pragma once

#include "platform/com/com_types.h"

namespace plat {

enum : uint32_t {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
};

// Enters the apartment of `model` (one of COINIT_*): S_OK the first time on
// the thread, S_FALSE when it is initialised already with the same model
// (each such call must be matched by CoUninitialize too);
// RPC_E_CHANGED_MODE, counting nothing, when it is initialised with the
// other model; E_INVALIDARG for a non-null `reserved` or an unknown model.
HRESULT CoInitializeEx(void* reserved, uint32_t model);
// CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED).
HRESULT CoInitialize();
// Leaves the apartment once; the last call also drops the thread's error
// information. A call without a matching initialisation does nothing.
void CoUninitialize();
// True while the calling thread is initialised.
bool CoIsInitialized();

}  // namespace plat
