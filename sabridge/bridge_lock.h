// The bridge's one critical section: held for every whole open and close of
// a connection and for the list of shared connections. Recursive, so a
// callback that runs inside an open or close may open or close again. It
// lives from the library's load to its unload.
#pragma once

#include "vcl/Mutex.h"

namespace sabridge {

extern vcl::RecursiveMutex bridge_lock;

}  // namespace sabridge
