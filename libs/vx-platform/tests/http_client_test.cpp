// The transport's own reading of URLs and headers, which runs before curl
// sees a request, and of curl's codes for a send that never went out.
#include "vx/platform/http_client.hpp"

#include <gtest/gtest.h>

namespace vx::platform {
namespace {

// Without a port the scheme decides, 443 for https and 80 for http. A missing path becomes "/",
// and a query stays part of the path.
TEST(SplitUrl, SchemeAuthorityAndPath) {
  struct Case {
    std::string url;
    bool secure;
    std::string host;
    std::uint16_t port;
    std::string path;
  };
  // One plus sign and leading zeros are accepted in a port, so ":+8443" is 8443 and ":0065535" is
  // 65535: the limit is on the value, not on the digit count. A bracketed address keeps its
  // brackets in host, and its inner colons are not taken for the port's.
  const std::vector<Case> cases = {
      {"https://svc.example.test", true, "svc.example.test", 443, "/"},
      {"https://svc.example.test:8443/functions/v1/x?a=1&b=2", true, "svc.example.test", 8443,
       "/functions/v1/x?a=1&b=2"},
      {"http://127.0.0.1/", false, "127.0.0.1", 80, "/"},
      {"https://127.0.0.1:+8443/p", true, "127.0.0.1", 8443, "/p"},
      {"https://h:0065535", true, "h", 65535, "/"},
      {"https://[::1]:9000/p", true, "[::1]", 9000, "/p"},
  };
  for (const Case& c : cases) {
    auto parts = split_url(c.url);
    ASSERT_TRUE(parts) << c.url;
    EXPECT_EQ(parts->secure, c.secure) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
    EXPECT_EQ(parts->port, c.port) << c.url;
    EXPECT_EQ(parts->path, c.path) << c.url;
  }
  // The scheme has to be lower case, the host present and free of user info. A port, once its
  // colon is there, needs digits and a value up to 65535, so 65536 is the first one refused. A
  // bracketed address passes with a port, as above, but not without one.
  for (const std::string url : {"ftp://h/", "HTTPS://h/", "https://", "https:///p", "https://u@h/", "https://h:/",
                                "https://h:+/", "https://h:++1/", "https://h:-1/", "https://h:70000/",
                                "https://h:65536/", "https://h:80a/", "https://[::1]/", "h/p"}) {
    auto parts = split_url(url);
    ASSERT_FALSE(parts) << url;
    EXPECT_EQ(parts.error().kind, TransportError::Kind::Invalid);
    EXPECT_EQ(parts.error().message, "bad url") << url;
  }
}

TEST(CheckHeaders, RefusesWhatWouldSplitOrCutAHeader) {
  EXPECT_TRUE(check_headers(std::vector<HttpHeader>{{"x-vx-auth", "VX1 device=a;ts=1"}, {"x-empty", ""}}));
  // The explicit lengths keep the zero bytes; from a plain literal the name would be just "a",
  // which is valid.
  const std::vector<HttpHeader> bad = {
      {"a:b", "v"}, {"a\r", "v"}, {"a\n", "v"}, {"a", "v\r"}, {"a", "v\nw"}, {std::string("a\0", 2), "v"},
      {"a", std::string("v\0w", 3)}};
  for (const HttpHeader& h : bad) {
    // The bad header comes second, so a check that stopped after the first would be caught.
    auto checked = check_headers(std::vector<HttpHeader>{{"ok", "ok"}, h});
    ASSERT_FALSE(checked) << h.name;
    EXPECT_EQ(checked.error().message, "bad header");
  }
}

TEST(ConnectFailureKind, OnlyTheNetworkIsOfflineAndTrustFaultsAreUntrusted) {
  using Kind = TransportError::Kind;
  // Code 35 is settled by the verify result: 0 and 1 give Unreachable, 20 gives Untrusted. Codes
  // such as 60 or 77 give Untrusted even with a result of 0.
  const struct {
    const char* what;
    int code;
    long verify;
    Kind kind;
  } cases[] = {
      {"host not resolved", 6, 0, Kind::Unreachable},
      {"proxy not resolved", 5, 0, Kind::Unreachable},
      {"connection refused", 7, 0, Kind::Unreachable},
      {"timed out", 28, 0, Kind::Unreachable},
      {"handshake broken off before the certificate", 35, 1, Kind::Unreachable},
      {"handshake broken off, no result", 35, 0, Kind::Unreachable},
      {"handshake ended by a failed verification", 35, 20, Kind::Untrusted},
      {"no shared cipher", 59, 0, Kind::Unreachable},
      {"a proxy's failure", 97, 0, Kind::Unreachable},
      {"certificate not verified", 60, 0, Kind::Untrusted},
      {"certificate not verified, older number", 51, 0, Kind::Untrusted},
      {"issuer check failed", 83, 0, Kind::Untrusted},
      {"trusted authorities' file unreadable", 77, 0, Kind::Untrusted},
      {"local certificate problem", 58, 0, Kind::Untrusted},
      {"revocation list unreadable", 82, 0, Kind::Untrusted},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_failure_kind(c.code, c.verify), c.kind) << c.what;
}
}  // namespace
}  // namespace vx::platform
