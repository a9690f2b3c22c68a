#include "sabridge/bridge_lock.h"

namespace sabridge {

std::recursive_mutex bridge_lock;

}  // namespace sabridge
