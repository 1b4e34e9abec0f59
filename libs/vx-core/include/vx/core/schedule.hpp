#pragma once
// A doctor's working week: the intervals of each weekday and the rules a
// stored week keeps to. Plain values and pure functions; thread-safe.

#include <cstdint>
#include <optional>
#include <span>

#include "vx/core/clinic_time.hpp"

namespace vx::core {

// One weekly working interval of a doctor; weekday 1 = Monday .. 7 = Sunday,
// start included, end excluded.
struct WorkInterval {
  std::uint8_t weekday = 1;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  friend bool operator==(const WorkInterval&, const WorkInterval&) = default;
};

enum class WeeklyHoursFault : std::uint8_t {
  InvalidHours,      // a weekday outside 1..7, an end past midnight, or start >= end
  OverlappingHours,  // two intervals of one weekday share a minute
};

// The first fault of a week: every interval's range first, over the whole
// list, then each pair for an overlap (touching intervals pass, equal ones
// overlap). None for a sound week.
std::optional<WeeklyHoursFault> check_weekly_hours(std::span<const WorkInterval> week);

}  // namespace vx::core
