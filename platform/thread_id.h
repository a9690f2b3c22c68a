// The identity of the calling thread, the way Win32 numbers threads.
#pragma once

#include <cstdint>

namespace plat {

// The calling thread's id: the system's thread id, unique among the live
// threads of the machine, fixed for the thread's life (a later thread may
// get it again). What PostThreadMessage takes (platform/message_window.h)
// and what a record owned by one thread keeps to check its caller. Any
// thread may call it; it never fails.
uint32_t GetCurrentThreadId();

}  // namespace plat
