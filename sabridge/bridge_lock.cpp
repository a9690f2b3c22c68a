/*
 * Defines the single lock object that the header declares extern.
 */
#include "sabridge/bridge_lock.h"

namespace sabridge {

vcl::RecursiveMutex bridge_lock;

}  // namespace sabridge
