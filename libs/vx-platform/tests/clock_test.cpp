/*
 * Checks the system clock against the standard library's, a manual clock that moves on command,
 * and a wrapper that keeps wall time from going below zero.
 */
#include "vx/platform/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vx::platform {
namespace {

TEST(Clock, SystemClockReadsTheComputer) {
  const Clock& clock = system_clock();
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::int64_t now = clock.now_ms();
  EXPECT_GE(now, before);
  // Leaves a minute for a slow machine.
  EXPECT_LT(now - before, 60'000);
  const std::int64_t m1 = clock.monotonic_ms();
  const std::int64_t m2 = clock.monotonic_ms();
  // Equal is allowed, as both readings may fall in one millisecond.
  EXPECT_LE(m1, m2);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(1'735'689'600'000, 50);
  const Clock& as_clock = clock;
  EXPECT_EQ(as_clock.now_ms(), 1'735'689'600'000);
  EXPECT_EQ(as_clock.monotonic_ms(), 50);
  // Moves both times: the wall by 250 and the monotonic from 50 to 300.
  clock.advance_ms(250);
  EXPECT_EQ(as_clock.now_ms(), 1'735'689'600'250);
  EXPECT_EQ(as_clock.monotonic_ms(), 300);
  // The wall time can be set back, as a computer's can; monotonic time stays.
  clock.set_now_ms(-5);
  EXPECT_EQ(as_clock.now_ms(), -5);
  EXPECT_EQ(as_clock.monotonic_ms(), 300);
}

// The wrapper reads `wall` anew at each call, so later settings show through; -5 becomes 0, while
// the monotonic 7 passes unchanged.
TEST(Clock, UnixTimeNeverReadsBefore1970) {
  ManualClock wall(-5, 7);
  const UnixClock unix_clock(wall);
  EXPECT_EQ(unix_clock.now_ms(), 0);
  EXPECT_EQ(unix_clock.monotonic_ms(), 7);
  wall.set_now_ms(0);
  EXPECT_EQ(unix_clock.now_ms(), 0);
  wall.set_now_ms(1'735'689'600'123);
  EXPECT_EQ(unix_clock.now_ms(), 1'735'689'600'123);
  EXPECT_GT(now_unix_ms(), 1'735'689'600'000);
}

}  // namespace
}  // namespace vx::platform
