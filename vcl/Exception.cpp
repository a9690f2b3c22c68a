/*
 * Names an exception for logs, using "Exception" when the cast finds no vcl::Exception.
 */
#include "vcl/Exception.h"

namespace vcl {

const char* ExceptionClassName(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->ClassName();
  return "Exception";
}

}  // namespace vcl
