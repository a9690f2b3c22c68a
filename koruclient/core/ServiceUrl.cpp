/*
 * Cuts a service address into scheme, host, port and path, and decides whether a request may go to
 * it. ParseServiceUrl splits at "://", then at the end of the authority, and drops a user part
 * before SplitAuthority and PortNumber judge the rest. Every refusal ends in the same exception,
 * which quotes the whole address. TransportAllowed takes the parsed result, but hands
 * net::IsLoopbackUrl the address as given, not the host cut out here.
 */
#include "koruclient/core/ServiceUrl.h"

#include "net/HttpUrl.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace koruclient {

namespace {

[[noreturn]] void RaiseInvalidUrl(std::string_view url) {
  throw ESOAPHTTPException(
      vcl::Format("Invalid url '%s' - only supports 'http' and 'https' schemes", {url}));
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A port text of 1 to 65535; 0 for anything else.
uint16_t PortNumber(std::string_view text) {
  // Five digits keep the value at 99999 or less, so std::stoi cannot overflow and throw. "00080"
  // passes as 80, "000080" does not.
  if (!AllDigits(text) || text.size() > 5) return 0;
  const int value = std::stoi(std::string(text));
  return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

// Characters that URL parsers read differently: refused anywhere before the
// path, so the host checked here is the host the transport contacts.
bool HasAmbiguousCharacter(std::string_view authority) {
  for (char c : authority) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == '\\' || c == 0x7F) return true;
  }
  return false;
}

// Splits "host[:port]" or "[v6]:port" into *host and *port_text.
bool SplitAuthority(std::string_view authority, std::string* host, std::string_view* port_text) {
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    *host = std::string(authority.substr(1, close - 1));
    std::string_view rest = authority.substr(close + 1);
    // Only a port may follow the bracket: "[::1]:8080" gives "::1" and "8080", "[::1]x" is
    // refused.
    if (!rest.empty() && rest.front() != ':') return false;
    *port_text = rest.empty() ? std::string_view() : rest.substr(1);
    // A colon with no port after it is refused here, because an empty *port_text tells the caller
    // to use the scheme's default.
    return !host->empty() && (rest.empty() || !port_text->empty());
  }
  const size_t colon = authority.rfind(':');
  *host = std::string(authority.substr(0, colon));
  *port_text = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
  return !host->empty() && (colon == std::string_view::npos || !port_text->empty());
}

}  // namespace

TServiceUrl ParseServiceUrl(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) RaiseInvalidUrl(url);
  TServiceUrl result;
  result.fUrl = std::string(url);
  result.fScheme = vcl::LowerCase(url.substr(0, scheme_end));
  if (result.fScheme != "http" && result.fScheme != "https") RaiseInvalidUrl(url);

  std::string_view rest = url.substr(scheme_end + 3);
  const size_t path_start = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_start);
  // Runs before the user part is cut off, so that part is checked as well.
  if (HasAmbiguousCharacter(authority)) RaiseInvalidUrl(url);
  result.fPath = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  if (result.fPath.front() != '/') result.fPath.insert(0, "/");
  // The last "@" counts, so in "a@b@host" the host is "host".
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view port_text;
  if (!SplitAuthority(authority, &result.fHost, &port_text)) RaiseInvalidUrl(url);
  if (port_text.empty()) {
    result.fPort = result.fScheme == "https" ? 443 : 80;
  } else {
    result.fPort = PortNumber(port_text);
    if (result.fPort == 0) RaiseInvalidUrl(url);
  }
  return result;
}

bool TransportAllowed(const TServiceUrl& url, bool allow_http) {
  return url.fScheme == "https" || allow_http || net::IsLoopbackUrl(url.fUrl);
}

}  // namespace koruclient
