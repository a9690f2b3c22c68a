// Assertions that stay in every build: a broken promise of the calling code
// raises EAssertionFailed, which the caller's handlers log like any other
// exception, instead of ending the process or going unnoticed in a release
// build.
#pragma once

#include <string_view>

namespace vcl {

// The failing half of Assert, out of line so that the check stays cheap.
[[noreturn]] void RaiseAssertionFailed(std::string_view message, const char* file, int line);

// Raises EAssertionFailed when `condition` is false, with the message
// "<message> (<file name>, line <line>)" naming where Assert was called.
// `file` and `line` take the caller's place by default; pass nothing there.
inline void Assert(bool condition, std::string_view message, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE()) {
  if (!condition) RaiseAssertionFailed(message, file, line);
}

}  // namespace vcl
