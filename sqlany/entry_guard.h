// The guard around every C entry point of the client library (the shape is
// described in vcl/BoundaryGuard.h). A throw from anywhere inside an
// entry point - the engine, a conversion, memory running out, a callback of
// the caller's - ends that call with SQL code -300 and the exception's text
// in the SQLCA (and for sqlerror_message); it never leaves the library.
#pragma once

#include "vcl/BoundaryGuard.h"
#include "sqlany/sqlca.h"

namespace sqlany::client {

// Stores -300 "Run time SQL error -- <what>" as the outcome of the SQLCA's
// last call; a nullptr SQLCA is ignored. Never throws: when even the text
// cannot be stored, the code is stored with a fixed text.
void ReportException(SQLCA* sqlca, const char* what) noexcept;

// For entry points without a result.
template <typename Body>
void GuardEntry(SQLCA* sqlca, Body&& body) noexcept {
  vcl::CatchAll(body, [sqlca](const char* what) { ReportException(sqlca, what); });
}

// For entry points with a result: `failed` is the answer after a throw.
template <typename Result, typename Body>
Result GuardEntry(SQLCA* sqlca, Result failed, Body&& body) noexcept {
  return vcl::CatchAll(body, [sqlca, failed](const char* what) {
    ReportException(sqlca, what);
    return failed;
  });
}

}  // namespace sqlany::client
