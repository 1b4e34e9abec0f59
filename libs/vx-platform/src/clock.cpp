/*
 * Reads the wall clock and the steady clock as whole milliseconds, with a variant for Unix time
 * that is never negative.
 */
#include "vx/platform/clock.hpp"

#include <chrono>

namespace vx::platform {
namespace {

template <class Clock>
std::int64_t millis_since_epoch() {
  // floor, so that a time before 1970 still truncates towards earlier times
  return std::chrono::floor<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

std::int64_t SystemClock::now_ms() const { return millis_since_epoch<std::chrono::system_clock>(); }

std::int64_t SystemClock::monotonic_ms() const { return millis_since_epoch<std::chrono::steady_clock>(); }

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

// A wall clock set before 1970 reads as 0 here, while SystemClock passes the negative value on.
std::int64_t UnixClock::now_ms() const {
  const std::int64_t ms = wall_.now_ms();
  return ms < 0 ? 0 : ms;
}

std::int64_t now_unix_ms() { return UnixClock(system_clock()).now_ms(); }

}  // namespace vx::platform
