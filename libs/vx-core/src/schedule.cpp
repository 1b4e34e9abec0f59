/*
 * Checks a week of working intervals, reporting invalid hours before overlaps.
 */
#include "vx/core/schedule.hpp"

namespace vx::core {

std::optional<WeeklyHoursFault> check_weekly_hours(std::span<const WorkInterval> week) {
  for (const auto& w : week)
    if (w.weekday < 1 || w.weekday > 7 || w.end > kMinutesPerDay || w.start >= w.end)
      return WeeklyHoursFault::InvalidHours;
  // Ends are exclusive: 540 to 600 and 600 to 660 on one weekday don't overlap.
  for (std::size_t i = 0; i < week.size(); ++i)
    for (std::size_t j = i + 1; j < week.size(); ++j)
      if (week[i].weekday == week[j].weekday && week[j].start < week[i].end && week[i].start < week[j].end)
        return WeeklyHoursFault::OverlappingHours;
  return std::nullopt;
}

}  // namespace vx::core
