/*
 * Pins the hex codec and the percent encoder by example: hex is written in lower case but read in
 * either, and odd lengths, spaces, signs and prefixes are refused.
 */
#include "vx/core/hex.hpp"

#include <gtest/gtest.h>

using vx::core::from_hex;
using vx::core::percent_encode;
using vx::core::to_hex;

TEST(Hex, RoundTripAndStrictDecoding) {
  std::vector<std::uint8_t> bytes{0x00, 0x9a, 0xff, 0x10};
  EXPECT_EQ(to_hex(bytes), "009aff10");
  EXPECT_EQ(from_hex("009AFF10"), bytes);
  EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
  for (const char* bad : {"0", "0g", "00 1", "+1", "0x00"}) EXPECT_FALSE(from_hex(bad)) << bad;
}

TEST(Hex, PercentEncodingLeavesOnlyTheUnreservedBytes) {
  EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode("a b/+&=%\n"), "a%20b%2F%2B%26%3D%25%0A");
  // Escaping goes byte by byte, so one two-byte UTF-8 character gives two escapes.
  EXPECT_EQ(percent_encode("\xc3\xbc"), "%C3%BC");
  EXPECT_EQ(percent_encode(""), "");
}
