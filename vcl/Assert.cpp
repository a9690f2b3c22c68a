#include "vcl/Assert.h"

#include <string>

#include "vcl/Exception.h"
#include "vcl/FilePaths.h"

namespace vcl {

void RaiseAssertionFailed(std::string_view message, const char* file, int line) {
  // The file's name only: the build's folders mean nothing to a log reader.
  throw EAssertionFailed(std::string(message) + " (" + ExtractFileName(file) + ", line " +
                         std::to_string(line) + ")");
}

}  // namespace vcl
