// The address of the service endpoint: its parts, and the rule on which
// addresses card data may travel to in the clear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/Exception.h"

namespace koruclient {

// Failures of the HTTP side of a call, and addresses it cannot use.
VCL_DECLARE_EXCEPTION(ESOAPHTTPException, vcl::Exception);

struct TServiceUrl {
  std::string fUrl;     // as given
  std::string fScheme;  // "http" or "https", lower case
  std::string fHost;    // without the brackets of an IPv6 literal
  uint16_t fPort = 0;   // the scheme's default when none is given
  std::string fPath;    // from the first "/" after the host ("/" when none), query included
};

// Splits `url` ("scheme://[user@]host[:port][/path]"). Raises
// ESOAPHTTPException "Invalid url '<url>' - only supports 'http' and
// 'https' schemes" for another scheme and for a text that is not such a URL
// (no host, a port that is no number from 1 to 65535, a blank, control
// character or "\" before the path, which parsers read differently).
TServiceUrl ParseServiceUrl(std::string_view url);

// Whether a request may go to `url`: always over https; over plain http
// only to a loopback host (net::IsLoopbackUrl, which reads the address
// with the HTTP client's own parser), unless `allow_http` (the registry's
// AllowHttp) lets it go anywhere.
bool TransportAllowed(const TServiceUrl& url, bool allow_http);

}  // namespace koruclient
