/*
 * Keeps three process-wide time-outs in separate atomics, which setters overwrite and
 * CurrentSoapTimeouts copies into one struct.
 */
#include "koruclient/core/SoapTimeouts.h"

#include <atomic>

namespace koruclient {

namespace {
// 0 at load, like the rest of the binding's state.
std::atomic<uint32_t> gConnectTimeout{0};
std::atomic<uint32_t> gSendTimeout{0};
std::atomic<uint32_t> gReceiveTimeout{0};
}  // namespace

void SetConnectTimeout(uint32_t ms) { gConnectTimeout.store(ms, std::memory_order_relaxed); }
void SetSendTimeout(uint32_t ms) { gSendTimeout.store(ms, std::memory_order_relaxed); }
void SetReceiveTimeout(uint32_t ms) { gReceiveTimeout.store(ms, std::memory_order_relaxed); }

// The three loads are independent: a call that overlaps the setters can return a new connect
// time-out beside an old send time-out.
TSoapTimeouts CurrentSoapTimeouts() {
  return TSoapTimeouts{gConnectTimeout.load(std::memory_order_relaxed),
                       gSendTimeout.load(std::memory_order_relaxed),
                       gReceiveTimeout.load(std::memory_order_relaxed)};
}

}  // namespace koruclient
