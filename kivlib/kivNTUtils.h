// Security of the control pipe.
#pragma once

#include <string>
#include <vector>

// Who may talk to a pipe and whether its handle may be inherited.
struct TPipeSecurity {
  // Accounts and groups granted full access; no one else is.
  std::vector<std::string> Granted;
  // What the caller asked for. Pipe handles are never inherited by child
  // programs here, whatever this says: a child has no business with the
  // control pipe.
  bool InheritRequested = false;
};

// Full access for the local system account (root) and the local
// administrators group (the pipe layer's admin group), nobody else.
TPipeSecurity MakePipeSecurity(bool inheritable);
