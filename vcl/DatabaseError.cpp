/*
 * Composes the error text and throws it, so control never returns.
 */
#include "vcl/DatabaseError.h"

namespace vcl {

void DatabaseError(std::string_view message, std::string_view component) {
  // Without a name, the ": " is dropped too.
  if (component.empty()) throw EDatabaseError(std::string(message));
  throw EDatabaseError(std::string(component) + ": " + std::string(message));
}

}  // namespace vcl
