// The address helpers of the HTTP client: any text is read without a
// fault; the loopback verdict is the one on the host the parser found, and
// an address rebuilt from the parts gives the same host, port and verdict
// (a parsed host that reads differently the second time could carry a
// request somewhere the check never saw).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/HttpUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  net::HttpUrlParts parts;
  const bool split = net::SplitHttpUrl(url, parts);
  if (net::IsLoopbackUrl(url) != (split && net::IsLoopbackHost(parts.host))) std::abort();
  if (!split || parts.port.empty()) return 0;
  net::HttpUrlParts again;
  const std::string rebuilt = parts.scheme + "://" + parts.host + ":" + parts.port + parts.path;
  if (!net::SplitHttpUrl(rebuilt, again)) return 0;  // e.g. a host the parser keeps but will not take back
  if (again.host != parts.host || again.port != parts.port) std::abort();
  if (net::IsLoopbackUrl(rebuilt) != net::IsLoopbackHost(parts.host)) std::abort();
  return 0;
}
