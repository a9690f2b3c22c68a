// Reading an http or https address the way the HTTP client reads it.
//
// The client hands its URL to libcurl; these helpers parse with libcurl's
// own URL parser, so a check made here (is the host loopback? is the
// scheme plain http?) is about the very host the request will go to. A
// second parser could read "http://127.0.0.1@evil/" or
// "http://evil#@127.0.0.1/" differently from the one that connects.
#pragma once

#include <string>

namespace net {

struct HttpUrlParts {
  std::string scheme;  // lower case, e.g. "http", "https", "ftp"
  std::string host;    // as the client connects to it: escapes decoded,
                       // IPv4 dotted ("http://127.1/" gives "127.0.0.1"),
                       // IPv6 in brackets ("[::1]"), names as written
  std::string port;    // digits; the scheme's default when none is given
                       // (empty for a scheme the parser has no default for)
  std::string path;    // path with the query ("/a/b?x=1"); "/" at least
};

// Splits an absolute URL of any scheme. False when the parser refuses it
// (no scheme, no host, bad port, characters a URL cannot hold, a NUL
// byte, ...);
// `parts` is then left as it was. User name and password, if any, and the
// fragment are not kept.
bool SplitHttpUrl(const std::string& url, HttpUrlParts& parts);

// True for the loopback names the client connects to without asking DNS:
// "localhost" (any case), an IPv4 address in 127.0.0.0/8 in dotted form,
// and "[::1]" (or "::1"). Everything else is false, including
// "localhost.", "x.localhost" and IPv4-mapped IPv6 forms: a false answer
// only means the caller treats the host as remote.
bool IsLoopbackHost(const std::string& host);

// SplitHttpUrl, then IsLoopbackHost of its host; false for a URL that does
// not parse.
bool IsLoopbackUrl(const std::string& url);

}  // namespace net
