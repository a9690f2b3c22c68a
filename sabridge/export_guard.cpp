#include "sabridge/export_guard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sabridge {
namespace {
constexpr int32_t kRunTimeError = -300;  // the client library's "Run time SQL error"
}  // namespace

int32_t ExportFailed(sa_connection* connection, const char* what) noexcept {
  if (connection == nullptr) return SA_BAD_ARGUMENT;
  connection->sqlca.sqlcode = kRunTimeError;
  ForgetKeptError(connection);
  // malloc, not std::string: this runs where memory may have run out. Without
  // the copy sa_getlasterror still reports the code.
  static constexpr char kPrefix[] = "Run time SQL error -- ";
  size_t size = sizeof kPrefix + std::strlen(what);
  if (auto* text = static_cast<char*>(std::malloc(size))) {
    std::snprintf(text, size, "%s%s", kPrefix, what);
    connection->kept_error_text = text;
  }
  return SA_DATABASE_ERROR;
}

}  // namespace sabridge
