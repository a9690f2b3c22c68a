// The address helpers read a URL as the HTTP client's own parser does, so
// the loopback check cannot be fooled by forms another parser reads
// differently.
#include "net/HttpUrl.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "testing/ParamName.h"

namespace {

struct LoopbackCase {
  const char* name;
  std::string url;
  bool loopback;
};

void PrintTo(const LoopbackCase& c, std::ostream* os) { *os << c.name; }

class HttpUrlLoopback : public testing::TestWithParam<LoopbackCase> {};

TEST_P(HttpUrlLoopback, OnlyTheHostTheClientConnectsToCounts) {
  // The URL is added to the message because the check itself would print only two booleans.
  EXPECT_EQ(net::IsLoopbackUrl(GetParam().url), GetParam().loopback) << GetParam().url;
}

const LoopbackCase kLoopback[] = {
    {"Ipv4", "http://127.0.0.1/x", true},
    {"Ipv4WithPort", "http://127.0.0.1:8080/soap", true},
    {"Ipv4OtherInNet", "http://127.1.2.3/", true},
    {"Ipv4ShortForm", "http://127.1/", true},
    {"Ipv4Hex", "http://0x7f000001/", true},
    {"Ipv4Escaped", "http://%31%32%37.0.0.1/", true},
    {"Ipv6", "http://[::1]:80/", true},
    {"Localhost", "http://localhost/", true},
    {"LocalhostUpperCase", "HTTP://LOCALHOST:81/a", true},
    {"Https", "https://127.0.0.1/", true},
    {"UserInfoBeforeEvil", "http://127.0.0.1@evil.test/", false},
    {"UserInfoWithPort", "http://127.0.0.1:80@evil.test/", false},
    {"LoopbackAsUserInfo", "http://evil.test#@127.0.0.1/", false},
    {"LocalhostAsSubdomain", "http://localhost.evil.test/", false},
    {"LoopbackAsSubdomain", "http://127.0.0.1.evil.test/", false},
    {"LocalhostTrailingDot", "http://localhost./", false},
    {"SubdomainOfLocalhost", "http://a.localhost/", false},
    {"Ipv4Mapped", "http://[::ffff:127.0.0.1]/", false},
    {"EscapedHexFormLeftToTheResolver", "http://0%587f000001/", false},
    {"OtherAddress", "http://10.0.0.1/", false},
    {"AllZeros", "http://0.0.0.0/", false},
    {"EvilPathNamesLoopback", "http://evil.test/127.0.0.1", false},
    {"NoScheme", "127.0.0.1/x", false},
    {"Empty", "", false},
    {"NulAfterLoopback", std::string("http://127.0.0.1\0.evil.test/", 28), false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpUrlLoopback, testing::ValuesIn(kLoopback),
                         testing_gw::ParamName());

// One `parts` object serves all the calls. Success overwrites it: the scheme is lower-cased, the
// host keeps its case, the query stays with the path and the fragment is dropped. Port and path
// fall back to 80 and "/" for plain http.
TEST(HttpUrl, SplitGivesSchemeHostPortAndPathWithoutUserInfo) {
  net::HttpUrlParts parts;
  ASSERT_TRUE(net::SplitHttpUrl("HTTPS://user:pw@Pay.Example:8443/a/b?x=1#frag", parts));
  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.host, "Pay.Example");
  EXPECT_EQ(parts.port, "8443");
  EXPECT_EQ(parts.path, "/a/b?x=1");

  ASSERT_TRUE(net::SplitHttpUrl("http://host.example", parts));
  EXPECT_EQ(parts.port, "80");
  EXPECT_EQ(parts.path, "/");

  ASSERT_TRUE(net::SplitHttpUrl("ftp://host.example/f", parts));
  EXPECT_EQ(parts.scheme, "ftp");  // the caller refuses it by name

  // 99999 is above 65535, the highest port. A failed split returns false and must not touch
  // `parts`, so the host from the ftp address is still there afterwards.
  EXPECT_FALSE(net::SplitHttpUrl("http://host.example:99999/", parts));
  EXPECT_FALSE(net::SplitHttpUrl("no address", parts));
  EXPECT_EQ(parts.host, "host.example");  // left as it was
}

TEST(HttpUrl, LoopbackHostForms) {
  EXPECT_TRUE(net::IsLoopbackHost("::1"));
  EXPECT_TRUE(net::IsLoopbackHost("[::1]"));
  EXPECT_TRUE(net::IsLoopbackHost("127.255.255.255"));
  EXPECT_FALSE(net::IsLoopbackHost("128.0.0.1"));
  EXPECT_FALSE(net::IsLoopbackHost("[::2]"));
  EXPECT_FALSE(net::IsLoopbackHost(std::string("localhost\0x", 11)));
  EXPECT_FALSE(net::IsLoopbackHost(""));
}

}  // namespace
