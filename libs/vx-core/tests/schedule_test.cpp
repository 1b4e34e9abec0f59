/*
 * Checks check_weekly_hours, which returns the first kind of fault in a week's intervals, or
 * nullopt when there is none.
 */
#include "vx/core/schedule.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vx::core {
namespace {

using Fault = std::optional<WeeklyHoursFault>;

TEST(WeeklyHours, RangesAreCheckedBeforeOverlaps) {
  struct Case {
    const char* what;
    std::vector<WorkInterval> week;
    Fault want;
  };
  // An interval is a weekday from 1 to 7, then start and end in minutes after midnight, with the
  // end not included: 540-780 and 780-1020 only touch, while 540-781 shares minute 780. The list
  // need not be sorted. In the last case day 1 overlaps, yet the end of 1441 on day 2 is reported,
  // because every range is checked first.
  const Case cases[] = {
      {"empty week", {}, std::nullopt},
      {"whole day", {{7, 0, 1440}}, std::nullopt},
      {"touching", {{1, 540, 780}, {1, 780, 1020}}, std::nullopt},
      {"same interval, two days", {{1, 540, 780}, {2, 540, 780}}, std::nullopt},
      {"one minute shared", {{1, 540, 781}, {1, 780, 1020}}, WeeklyHoursFault::OverlappingHours},
      {"equal intervals", {{3, 540, 780}, {3, 540, 780}}, WeeklyHoursFault::OverlappingHours},
      {"contained, later in the list", {{3, 600, 700}, {4, 0, 10}, {3, 540, 780}}, WeeklyHoursFault::OverlappingHours},
      {"end past midnight", {{1, 540, 1441}}, WeeklyHoursFault::InvalidHours},
      {"start equal to end", {{1, 540, 540}}, WeeklyHoursFault::InvalidHours},
      {"start after end", {{1, 600, 540}}, WeeklyHoursFault::InvalidHours},
      {"weekday 0", {{0, 540, 780}}, WeeklyHoursFault::InvalidHours},
      {"weekday 8", {{8, 540, 780}}, WeeklyHoursFault::InvalidHours},
      {"overlap before a range fault", {{1, 540, 780}, {1, 600, 700}, {2, 0, 1441}}, WeeklyHoursFault::InvalidHours},
  };
  for (const auto& c : cases) EXPECT_EQ(check_weekly_hours(c.week), c.want) << c.what;
}

}  // namespace
}  // namespace vx::core
