// The address helpers of the HTTP client: any text is read without a
// fault; the loopback verdict is the one on the host the parser found; and
// a host judged loopback reads the same when an address is rebuilt from
// the parts (one that read differently the second time could carry a
// request somewhere the check never saw). Other hosts need not: the parser
// decodes escapes, so "0%58f" comes out as "0Xf", which reads as an
// address the second time.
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
  if (!split || parts.port.empty() || !net::IsLoopbackHost(parts.host)) return 0;
  net::HttpUrlParts again;
  const std::string rebuilt = parts.scheme + "://" + parts.host + ":" + parts.port + parts.path;
  if (!net::SplitHttpUrl(rebuilt, again) || again.host != parts.host || again.port != parts.port)
    std::abort();
  return 0;
}
