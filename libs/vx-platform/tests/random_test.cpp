/*
 * Checks that random bytes arrive, differ between calls and cover the whole byte range.
 */
#include "vx/platform/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace vx::platform {
namespace {

TEST(Random, FillsWithFreshBytes) {
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  ASSERT_TRUE(fill_random(a));
  ASSERT_TRUE(fill_random(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 32>{}));
  EXPECT_TRUE(fill_random(std::span<std::uint8_t>()));  // nothing to fill
}

// Each value is expected 8192 / 256 = 32 times, so the odds that any one is missing by chance are
// about 3 in 10^12.
TEST(Random, EveryByteValueTurnsUp) {
  auto bytes = random_bytes(8192);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 8192u);
  std::set<std::uint8_t> seen(bytes->span().begin(), bytes->span().end());
  EXPECT_EQ(seen.size(), 256u);
}

}  // namespace
}  // namespace vx::platform
