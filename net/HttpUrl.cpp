/*
 * Splits an address with libcurl's own parser and tells whether its host is a loopback one. The
 * host that the split yields goes straight into the loopback test, and input that cannot be read
 * gives false.
 */
#include "net/HttpUrl.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "net/internal/CurlHandles.h"
#include "vcl/StrConv.h"

namespace net {
namespace {

bool GetPart(CURLU* url, CURLUPart what, unsigned flags, std::string& into) {
  char* raw = nullptr;
  CURLUcode rc = curl_url_get(url, what, &raw, flags);
  CurlText text(raw);
  if (rc != CURLUE_OK) return false;
  into = text.get();
  return true;
}

}  // namespace

bool SplitHttpUrl(const std::string& url, HttpUrlParts& parts) {
  // c_str() ends at the first NUL, so the parser would otherwise judge a shorter address than the
  // caller holds.
  if (url.find('\0') != std::string::npos || InitCurlOnce() != CURLE_OK) return false;
  CurlUrl handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  // Filled apart from `parts`, so a failure halfway leaves the caller's value untouched.
  HttpUrlParts read;
  std::string query;
  if (!GetPart(handle.get(), CURLUPART_SCHEME, 0, read.scheme) ||
      !GetPart(handle.get(), CURLUPART_HOST, 0, read.host) ||
      !GetPart(handle.get(), CURLUPART_PATH, 0, read.path))
    return false;
  // The result is ignored on purpose: a missing port just stays empty.
  GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, read.port);
  if (GetPart(handle.get(), CURLUPART_QUERY, 0, query)) read.path += "?" + query;
  parts = std::move(read);
  return true;
}

bool IsLoopbackHost(const std::string& host) {
  if (host.find('\0') != std::string::npos) return false;
  if (vcl::SameText(host, "localhost")) return true;
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  in6_addr v6;
  return inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool IsLoopbackUrl(const std::string& url) {
  HttpUrlParts parts;
  return SplitHttpUrl(url, parts) && IsLoopbackHost(parts.host);
}

}  // namespace net
