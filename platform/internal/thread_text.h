// A text kept per thread for the details a failed call leaves behind (the
// registry's file at fault, the loader's message, the service manager's
// detail): `thread_local ThreadText t_detail;`.
//
// Trivially destructible on purpose. A thread_local with a destructor is
// registered with the C++ run-time at its first use, and the run-time then
// keeps the library whose code holds it loaded until the thread ends: a
// COM server that read the registry could never be unloaded, whatever its
// DllCanUnloadNow says. Texts longer than kCapacity bytes are cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace plat::internal {

struct ThreadText {
  static constexpr size_t kCapacity = 4096;

  char text[kCapacity];
  size_t size;  // zero-initialised with the thread: the empty text

  void Set(std::string_view value);
  void Clear() { size = 0; }
  std::string Get() const { return std::string(text, size); }
  // Get, then Clear.
  std::string Take();
};

static_assert(std::is_trivially_destructible_v<ThreadText>);

}  // namespace plat::internal
