// The bridge's event stubs: registered with the client library for a
// connection while it has callbacks, they hand each event to every callback
// of the connection in the order they were added.
#pragma once

#include "sabridge/client_api.h"
#include "sabridge/connection.h"

namespace sabridge {

// Registers the six stubs for the events 1, 0, 2, 7, 9, 8, in this order.
void RegisterEventStubs(sa_connection* c, const ClientApi& api);
// Removes them again (registers nullptr), same order.
void UnregisterEventStubs(sa_connection* c, const ClientApi& api);

}  // namespace sabridge
