// What COM keeps per thread: the apartment and the error information.
//
// Every module of a process must see the same state: an error that a
// server library's method leaves is read by the program that called it, and
// both have their own copy of this layer (it is a static library). So the
// state is reached through one C entry point, and the programs export it
// (gw_platform's usage requirements give every program that links it
// --export-dynamic-symbol for it; platform/com/com_create.h tells callers): a
// server library's calls bind to the program's entry rather than to the
// copy inside the library. In a program that never calls the layer's COM
// functions, or one linked without the option, a library keeps its own.
//
// The state holds plain data only, no object of any module, so a server
// library can be unloaded whatever its methods left here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/com_types.h"

namespace plat::internal {

struct ComErrorRecord {
  GUID iid{};
  std::u16string source;
  std::u16string description;
  std::u16string help_file;
  uint32_t help_context = 0;
};

struct ComThreadState {
  uint32_t apartment_count = 0;  // CoInitializeEx calls not yet undone
  uint32_t apartment_model = 0;  // COINIT_* of the first of them
  bool has_error = false;        // `error` holds the thread's error information
  ComErrorRecord error;
};

}  // namespace plat::internal

// The calling thread's state; never null.
extern "C" plat::internal::ComThreadState* gw_com_thread_state() noexcept;
