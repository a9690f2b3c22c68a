// The one shape of every place where C++ code is entered from a caller that
// cannot take an exception: the client library's C entry points, the
// bridge's exports and its event stubs (and, in the same shape, COM methods
// and thread and timer entry points). The whole body runs inside CatchAll,
// which turns anything thrown - std::bad_alloc included - into the
// boundary's own error answer:
//
//   void dbpp_something(SQLCA* sqlca, ...) {
//     GuardEntry(sqlca, [&] { ...the body... });
//   }
//   int32_t sa_something(sa_connection* connection, ...) {
//     return GuardExport(connection, [&]() -> int32_t { ...; return SA_OK; });
//   }
//
// GuardEntry (sqlany/entry_guard.h) and GuardExport (sabridge/
// export_guard.h) only name each boundary's answer; the catching is here,
// once.
#pragma once

#include <exception>

namespace vcl {

// Runs body() and returns its result. When it throws, returns
// on_throw(text) instead, where text is the exception's what(), or
// "unknown exception" for a throw of anything else. on_throw must not throw:
// the guard is noexcept, so a throw from it would end the process.
template <typename Body, typename OnThrow>
auto CatchAll(Body&& body, OnThrow&& on_throw) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return on_throw(e.what());
  } catch (...) {
    return on_throw("unknown exception");
  }
}

}  // namespace vcl
