// The pace shedding ranks a body by: what it keeps coming at from its
// second second on, not the burst that came with its header, and nothing
// once a whole second brought nothing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "body_pace.hpp"

namespace vx::cloudsvc {
namespace {

using std::chrono::milliseconds;

TEST(BodyPaceTest, ABodyIsRankedByThePaceItKeepsAfterItsFirstSecond) {
  const struct {
    const char* name;
    // The bytes in at each quarter second, up to `at_ms`.
    std::function<std::uint64_t(int quarter)> received;
    int at_ms;
    std::optional<double> rate;  // bytes a second, to within 15%
  } cases[] = {
      {"a steady upload", [](int q) { return std::uint64_t(q) * 16384; }, 3000, 65536.0},
      {"a burst, then the minimum", [](int q) { return 65536 + std::uint64_t(q) * 1024; }, 3000, 4096.0},
      {"a burst, then nothing", [](int) { return std::uint64_t{65536}; }, 3000, 0.0},
      {"a steady upload that stopped a second ago", [](int q) { return std::uint64_t(std::min(q, 8)) * 16384; }, 3250,
       0.0},
      {"one in its first two seconds", [](int q) { return std::uint64_t(q) * 16384; }, 1750, std::nullopt},
  };
  for (const auto& c : cases) {
    const BodyPace::Clock::time_point start{};
    BodyPace pace;
    pace.start(start);
    std::uint64_t last = 0;
    for (int q = 0; q * 250 <= c.at_ms; ++q) {
      const std::uint64_t now_in = c.received(q);
      if (now_in != last) pace.note(start + milliseconds(q * 250), now_in);
      last = now_in;
    }
    const auto rate = pace.rate(start + milliseconds(c.at_ms), last);
    ASSERT_EQ(rate.has_value(), c.rate.has_value()) << c.name;
    if (!rate) continue;
    EXPECT_NEAR(*rate, *c.rate, *c.rate * 0.15 + 1) << c.name;
  }
}

}  // namespace
}  // namespace vx::cloudsvc
