/*
 * Stores and hands back a thread's text, cut at kCapacity bytes and kept without a terminating
 * NUL.
 */
#include "platform/internal/thread_text.h"

#include <algorithm>
#include <cstring>

namespace plat::internal {

void ThreadText::Set(std::string_view value) {
  size = std::min(value.size(), kCapacity);
  std::memcpy(text, value.data(), size);
}

std::string ThreadText::Take() {
  std::string taken = Get();
  Clear();
  return taken;
}

}  // namespace plat::internal
