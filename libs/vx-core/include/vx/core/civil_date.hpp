#pragma once
// Civil dates of the proleptic Gregorian calendar, their "YYYY-MM-DD" text and
// day arithmetic, within the years -9999 to 9999 that every stored date keeps to.
// Plain values and pure functions: safe to use from any number of threads.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vx::core {

// Failures of the date and time rules. Callers report them with their own codes
// ("invalid_date", "invalid_time", ...).
enum class TimeError {
  UnknownZone,  // a zone name the carried time-zone database does not hold
  InvalidDate,  // a date text that is no valid date, or arithmetic leaving the years
  InvalidTime,  // a minute of the day above 1440, or an instant outside the range
};

// The calendar years every date and every conversion stays within.
inline constexpr std::int32_t kMinCivilYear = -9999;
inline constexpr std::int32_t kMaxCivilYear = 9999;

// A calendar day; dates compare by year, then month, then day.
struct CivilDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;  // 1 to 12
  std::uint8_t day = 1;    // 1 to the month's length

  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// Days in a month (1 to 12) of a proleptic Gregorian year; 0 for another month.
std::uint8_t days_in_month(std::int64_t year, std::uint8_t month);

// True when the date names a real day within the supported years.
bool is_valid_date(const CivilDate& date);

// The date written as "YYYY-MM-DD"; fails with InvalidDate for any other text
// (no trimming, leading zeros required). A year below zero carries a leading "-".
std::expected<CivilDate, TimeError> parse_date_text(std::string_view text);

// The date as "YYYY-MM-DD" (a negative year as "-YYYY-MM-DD"); never fails.
std::string date_to_text(const CivilDate& date);

// The date `days` days later (earlier when negative); InvalidDate when the date
// is not valid or the result leaves the supported years.
std::expected<CivilDate, TimeError> date_add_days(const CivilDate& date, std::int64_t days);

}  // namespace vx::core
