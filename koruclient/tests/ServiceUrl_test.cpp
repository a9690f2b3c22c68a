/*
 * Checks how a service address is split into parts and whether plain http may be used to reach it.
 * ParseServiceUrl comes first and throws on what it cannot accept; TransportAllowed then judges
 * the parsed result, so its answer depends on the real host and not on how the text looks.
 */
#include "koruclient/core/ServiceUrl.h"

#include <gtest/gtest.h>

namespace koruclient {
namespace {

TEST(ServiceUrlTest, PartsOfHttpAndHttpsUrls) {
  const struct {
    const char* url;
    const char* scheme;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"https://pay.example/transactions/soap/transaction.asmx", "https", "pay.example", 443,
       "/transactions/soap/transaction.asmx"},
      {"HTTP://127.0.0.1:8080", "http", "127.0.0.1", 8080, "/"},
      {"http://user:pw@host.example:81/x?y=1", "http", "host.example", 81, "/x?y=1"},
      {"http://[::1]:9000/soap", "http", "::1", 9000, "/soap"},
      {"https://host?q", "https", "host", 443, "/?q"},
  };
  for (const auto& c : cases) {
    const TServiceUrl url = ParseServiceUrl(c.url);
    EXPECT_EQ(url.fUrl, c.url);
    EXPECT_EQ(url.fScheme, c.scheme) << c.url;
    EXPECT_EQ(url.fHost, c.host) << c.url;
    EXPECT_EQ(url.fPort, c.port) << c.url;
    EXPECT_EQ(url.fPath, c.path) << c.url;
  }
}

TEST(ServiceUrlTest, OtherSchemesAndBrokenUrlsAreRefused) {
  // Ports must lie in 1 to 65535, so 0 and 65536 both fail, as does a colon with no port after it.
  // A backslash or blank in the host part is refused because URL readers can disagree on where the
  // host ends.
  for (const char* text : {"ftp://host/x", "file:///etc/passwd", "host/x", "", "http://",
                           "http://:80/", "http://host:0/", "http://host:65536/", "http://host:x/",
                           "http://[::1/", "http://evil\\@127.0.0.1/", "http://127.0.0.1 .evil/",
                           "http://host:/"}) {
    try {
      ParseServiceUrl(text);
      ADD_FAILURE() << text;
    } catch (const ESOAPHTTPException& e) {
      EXPECT_EQ(e.Message(), std::string("Invalid url '") + text +
                                 "' - only supports 'http' and 'https' schemes");
    }
  }
}

TEST(ServiceUrlTest, PlainHttpOnlyToLoopbackUnlessAllowed) {
  for (const char* url : {"https://pay.example/", "http://127.0.0.1:8080/", "http://LocalHost/",
                          "http://127.1.2.3/", "http://[::1]:9000/soap"}) {
    EXPECT_TRUE(TransportAllowed(ParseServiceUrl(url), false)) << url;
  }
  for (const char* url : {"http://pay.example/", "http://127.0.0.1@pay.example/",
                          "http://127.0.0.1.example/", "http://10.0.0.1/", "http://localhost.example/"}) {
    EXPECT_FALSE(TransportAllowed(ParseServiceUrl(url), false)) << url;
  }
  EXPECT_TRUE(TransportAllowed(ParseServiceUrl("http://pay.example/"), true));
}

}  // namespace
}  // namespace koruclient
