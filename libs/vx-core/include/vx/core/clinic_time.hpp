#pragma once
// The clinic's wall clock: time zones of the time-zone database carried inside
// the program, conversions between Unix-millisecond instants and a zone's civil
// dates and minutes of the day, and the merging of minute-of-day intervals.
// TimeZone is an immutable handle and every function is pure: safe from any thread.

#include <cctz/time_zone.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/civil_date.hpp"

namespace vx::core {

// The instants that can be converted: about the years -9999 to 9999, so that
// their civil time stays within those years in every zone (offsets below 26 hours).
inline constexpr std::int64_t kMinInstantMs = -377'705'023'201'000;  // -9999-01-02T01:59:59Z
inline constexpr std::int64_t kMaxInstantMs = 253'402'207'200'000;   // 9999-12-30T22:00:00Z

// Minutes of the day run from 0 (local midnight) to 1440 (the next midnight).
inline constexpr std::uint32_t kMinutesPerDay = 1440;

// A zone's rules for turning instants into wall-clock time. Default is UTC.
class TimeZone {
 public:
  TimeZone() = default;
  // Coordinated Universal Time.
  static TimeZone utc();
  // A zone at a fixed offset east of UTC (up to 24 hours either way; beyond, UTC).
  static TimeZone fixed_offset(std::chrono::seconds offset_east);

  // The zone's name ("Africa/Cairo", "UTC", or a fixed offset's own name).
  std::string name() const;
  // The underlying cctz zone, for conversions beyond the ones below.
  const cctz::time_zone& rules() const { return tz_; }

  friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.tz_ == b.tz_; }

 private:
  explicit TimeZone(cctz::time_zone tz) : tz_(tz) {}
  friend std::expected<TimeZone, TimeError> find_time_zone(std::string_view name);

  cctz::time_zone tz_;
};

// The zone of that IANA name from the carried database ("UTC" included);
// UnknownZone when the database does not hold it. Never reads the system's files.
std::expected<TimeZone, TimeError> find_time_zone(std::string_view name);

// The instants of local midnight at the start of a day and of the next day.
struct DayBounds {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;

  friend bool operator==(const DayBounds&, const DayBounds&) = default;
};

// A date and a minute of that day (0 to 1439) on a zone's wall clock.
struct LocalDateMinute {
  CivilDate date;
  std::uint32_t minute = 0;

  friend bool operator==(const LocalDateMinute&, const LocalDateMinute&) = default;
};

// Minutes of the day, start included and end excluded; empty when start >= end.
struct MinuteRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  friend bool operator==(const MinuteRange&, const MinuteRange&) = default;
};

// The bounds of the date's local day in the zone (23 or 25 hours long on days
// when the clocks change); InvalidDate for an invalid date or bounds out of range.
std::expected<DayBounds, TimeError> local_day_bounds_ms(const TimeZone& zone,
                                                        const CivilDate& date);

// The instant of a local date and minute (1440 = the next date's midnight).
// InvalidTime above 1440 or for an instant out of range; InvalidDate for an
// invalid date or when there is no next date. A time in a gap or a fold takes
// the offset in force before the change.
std::expected<std::int64_t, TimeError> local_minute_to_utc_ms(const TimeZone& zone,
                                                              const CivilDate& date,
                                                              std::uint32_t minute);

// The local date and minute of the day of an instant (seconds dropped). An
// instant outside the supported range is read as 0; never fails.
LocalDateMinute utc_ms_to_local_date_minute(const TimeZone& zone, std::int64_t instant_ms);

// The intervals without empty ones, sorted by start, overlapping or touching
// ones joined; intervals with equal starts keep their order. Never fails.
std::vector<MinuteRange> merge_intervals(std::span<const MinuteRange> intervals);

}  // namespace vx::core
