#include "net/internal/CurlHandles.h"

namespace net {

CURLcode InitCurlOnce() {
  // A function-local static is initialised exactly once, thread-safely.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

}  // namespace net
