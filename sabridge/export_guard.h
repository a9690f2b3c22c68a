// The guard around every export of the bridge (the shape is described in
// vcl/BoundaryGuard.h): a throw from anywhere inside an export - memory
// running out, say - ends that call with a status, never crosses into the
// caller.
#pragma once

#include <cstdint>

#include "sabridge/connection.h"
#include "vcl/BoundaryGuard.h"

namespace sabridge {

// The status after a throw. With a connection: -2, and the connection then
// reports SQL code -300 "Run time SQL error -- <what>" through
// sa_getlasterror until its next selection. Without one: -3. Never throws.
int32_t ExportFailed(sa_connection* connection, const char* what) noexcept;

// `connection` is read only after a throw, so an export that makes its
// connection (sa_connect) passes the variable that receives it.
template <typename Body>
int32_t GuardExport(sa_connection* const& connection, Body&& body) noexcept {
  return vcl::CatchAll(body,
                          [&](const char* what) { return ExportFailed(connection, what); });
}

}  // namespace sabridge
