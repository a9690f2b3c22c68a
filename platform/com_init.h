// Per-thread COM initialisation: the apartment count of the calling thread.
#pragma once

#include <cstdint>

namespace plat {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

// Enters the single-threaded apartment of the calling thread: S_OK the first
// time, S_FALSE when the thread is initialised already (each call must be
// matched by CoUninitialize).
HRESULT CoInitialize();
// Leaves the apartment once; a call without a matching CoInitialize does
// nothing.
void CoUninitialize();
// True while the calling thread is initialised.
bool CoIsInitialized();

}  // namespace plat
