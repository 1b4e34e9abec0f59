#include "vx/core/clinic_time.hpp"

#include <algorithm>

#include "embedded_zones.hpp"

namespace vx::core {
namespace {

using Seconds = cctz::time_point<cctz::seconds>;

constexpr std::int64_t kMinInstantS = kMinInstantMs / 1000;
constexpr std::int64_t kMaxInstantS = kMaxInstantMs / 1000;
static_assert(kMinInstantS * 1000 == kMinInstantMs && kMaxInstantS * 1000 == kMaxInstantMs);

// Resolves a local time to its instant in seconds. In a gap or a fold the
// offset in force before the change applies (the "compatible" resolution):
// a gap time lands as far after the change as it lies after the gap's start,
// a fold time takes its earlier occurrence. cctz's `pre` is exactly that.
std::expected<std::int64_t, TimeError> resolve_local(const TimeZone& zone, const CivilDate& date,
                                                     std::uint32_t minute_of_day) {
  const cctz::civil_second local(date.year, date.month, date.day, minute_of_day / 60,
                                 minute_of_day % 60, 0);
  const std::int64_t seconds = zone.rules().lookup(local).pre.time_since_epoch().count();
  if (seconds < kMinInstantS || seconds > kMaxInstantS) {
    return std::unexpected(TimeError::InvalidTime);
  }
  return seconds;
}

// Floor division, so instants before the epoch fall into the earlier second.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

TimeZone TimeZone::utc() { return TimeZone(cctz::utc_time_zone()); }

TimeZone TimeZone::fixed_offset(std::chrono::seconds offset_east) {
  return TimeZone(cctz::fixed_time_zone(offset_east));
}

std::string TimeZone::name() const { return tz_.name(); }

std::expected<TimeZone, TimeError> find_time_zone(std::string_view name) {
  // Only carried names reach cctz: it caches every name it is asked for, even
  // unknown ones, and its fallback would read the system's zone files.
  if (detail::find_embedded_zone(name) == nullptr) {
    return std::unexpected(TimeError::UnknownZone);
  }
  cctz::time_zone tz;
  if (!cctz::load_time_zone(std::string(name), &tz)) {
    return std::unexpected(TimeError::UnknownZone);
  }
  return TimeZone(tz);
}

std::expected<DayBounds, TimeError> local_day_bounds_ms(const TimeZone& zone,
                                                        const CivilDate& date) {
  const auto next = date_add_days(date, 1);
  if (!next) return std::unexpected(TimeError::InvalidDate);
  const auto start = resolve_local(zone, date, 0);
  const auto end = resolve_local(zone, *next, 0);
  if (!start || !end) return std::unexpected(TimeError::InvalidDate);
  return DayBounds{*start * 1000, *end * 1000};
}

std::expected<std::int64_t, TimeError> local_minute_to_utc_ms(const TimeZone& zone,
                                                              const CivilDate& date,
                                                              std::uint32_t minute) {
  if (minute > kMinutesPerDay) return std::unexpected(TimeError::InvalidTime);
  if (!is_valid_date(date)) return std::unexpected(TimeError::InvalidDate);
  CivilDate day = date;
  if (minute == kMinutesPerDay) {
    const auto next = date_add_days(date, 1);
    if (!next) return std::unexpected(TimeError::InvalidDate);
    day = *next;
    minute = 0;
  }
  const auto seconds = resolve_local(zone, day, minute);
  if (!seconds) return std::unexpected(seconds.error());
  return *seconds * 1000;
}

LocalDateMinute utc_ms_to_local_date_minute(const TimeZone& zone, std::int64_t instant_ms) {
  if (instant_ms < kMinInstantMs || instant_ms > kMaxInstantMs) instant_ms = 0;
  const Seconds instant{cctz::seconds(floor_div(instant_ms, 1000))};
  const cctz::civil_second local = cctz::convert(instant, zone.rules());
  return LocalDateMinute{
      CivilDate{static_cast<std::int32_t>(local.year()), static_cast<std::uint8_t>(local.month()),
                static_cast<std::uint8_t>(local.day())},
      static_cast<std::uint32_t>(local.hour() * 60 + local.minute())};
}

std::vector<MinuteRange> merge_intervals(std::span<const MinuteRange> intervals) {
  std::vector<MinuteRange> sorted;
  sorted.reserve(intervals.size());
  for (const MinuteRange& r : intervals) {
    if (r.start < r.end) sorted.push_back(r);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const MinuteRange& a, const MinuteRange& b) { return a.start < b.start; });
  std::vector<MinuteRange> merged;
  for (const MinuteRange& r : sorted) {
    if (!merged.empty() && merged.back().end >= r.start) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace vx::core
