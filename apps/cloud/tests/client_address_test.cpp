// The client address behind trusted proxies: only a trusted peer's
// X-Forwarded-For is read, from the right, past the trusted hops.
#include <gtest/gtest.h>

#include "client_address.hpp"

namespace vx::cloudsvc {
namespace {

// Runs tables of cases through the choice of the client's address and through the parsing of
// trusted ranges, with no connection or state involved. `ranges` prepares a case's trusted list;
// text that does not parse is reported and goes on as an empty list, so no proxy is trusted.
std::vector<AddressRange> ranges(const char* text) {
  auto parsed = parse_address_ranges(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(std::vector<AddressRange>{});
}

TEST(ClientAddressTest, TheForwardedClientIsBelievedOnlyFromATrustedPeer) {
  struct Case {
    const char* name;
    const char* trusted;
    const char* peer;
    const char* forwarded;
    const char* client;
  };
  const Case cases[] = {
      {"no proxies trusted", "", "127.0.0.1", "203.0.113.5", "127.0.0.1"},
      {"a trusted proxy", "127.0.0.1", "127.0.0.1", "203.0.113.5", "203.0.113.5"},
      {"an untrusted peer forging it", "127.0.0.1", "192.0.2.50", "203.0.113.5", "192.0.2.50"},
      {"the right-most untrusted entry", "127.0.0.1", "127.0.0.1", "198.51.100.1, 203.0.113.5", "203.0.113.5"},
      {"past trusted hops", "127.0.0.1, 10.0.0.0/8", "127.0.0.1", "198.51.100.1, 203.0.113.5, 10.1.2.3",
       "203.0.113.5"},
      {"a forged entry left of the client is ignored", "127.0.0.1", "127.0.0.1", "127.0.0.1, 203.0.113.5",
       "203.0.113.5"},
      {"no header", "127.0.0.1", "127.0.0.1", "", "127.0.0.1"},
      {"garbage stops at the hop that wrote it", "127.0.0.1, 10.0.0.0/8", "127.0.0.1", "nonsense, 10.0.0.7",
       "10.0.0.7"},
      {"every entry trusted", "10.0.0.0/8", "10.0.0.1", "10.0.0.2, 10.0.0.3", "10.0.0.2"},
      {"IPv6 range and written forms", "::1, 2001:db8:1::/48", "::1", "2001:DB8::9, [2001:db8:1:0::1]", "2001:db8::9"},
      {"IPv4 written as mapped IPv6", "127.0.0.0/8", "::ffff:127.0.0.1", "203.0.113.5", "203.0.113.5"},
  };
  for (const Case& c : cases) {
    // Compared as text, so the result must come in one written form: `2001:DB8::9` becomes
    // `2001:db8::9`.
    EXPECT_EQ(client_address(c.peer, c.forwarded, ranges(c.trusted)), c.client) << c.name;
  }
}

TEST(ClientAddressTest, RangesAreAddressesOrCidrAndNothingElse) {
  for (const char* good : {"192.0.2.1", "10.0.0.0/8", "0.0.0.0/0", "::1", "2001:db8::/32", "::/0"}) {
    EXPECT_TRUE(parse_address_range(good).has_value()) << good;
  }
  for (const char* bad : {"", "example.org", "10.0.0.0/33", "10.0.0.0/", "::/129", "10.0.0.1/8x", "1.2.3"}) {
    EXPECT_FALSE(parse_address_range(bad).has_value()) << bad;
  }
  const auto lan = ranges("10.0.0.0/8");
  std::array<std::uint8_t, 16> inside{}, outside{};
  // IPv4 is held as mapped IPv6: bytes 10 and 11 are 0xff and the address starts at byte 12. The
  // /8 therefore compares just 10 with 11 there.
  inside[10] = inside[11] = outside[10] = outside[11] = 0xff;
  inside[12] = 10;
  outside[12] = 11;
  EXPECT_TRUE(lan[0].contains(inside));
  EXPECT_FALSE(lan[0].contains(outside));
  // One bad entry fails the whole list instead of being dropped.
  EXPECT_FALSE(parse_address_ranges("127.0.0.1, nope").has_value());
}

}  // namespace
}  // namespace vx::cloudsvc
