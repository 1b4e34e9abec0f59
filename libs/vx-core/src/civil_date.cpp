/*
 * Validates, parses, prints and shifts calendar dates without the system's time functions.
 * Shifting converts a date to a count of days since 1970-01-01, adds the step and converts back,
 * so month lengths and leap years need no special handling there. Parsing and shifting both rely
 * on is_valid_date and report a failure as InvalidDate.
 */
#include "vx/core/civil_date.hpp"

#include <cstdio>

namespace vx::core {
namespace {

// Days from 1970-01-01 to a civil date, and back (H. Hinnant's algorithms):
// exact for every int32 year, so no intermediate step can overflow.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so 399 is taken off a negative year first to round the
  // 400-year era down; year -1 falls in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days. 1970-01-01 becomes year 1969: era 4, year of era 369, day of year 306,
  // day of era 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct YearMonthDay {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

YearMonthDay civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The leap days are taken out before dividing by 365. On the era's last day, 146096, this gives
  // 145999 / 365 = 399; without the last term it would reach 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return {y, m, d};
}

// More days than lie between the first and the last supported date: a larger
// step can only leave the range, and refusing it early keeps the sums small.
constexpr std::int64_t kMaxDayStep = 7'400'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` ASCII digits at `text[at]`; -1 when any is missing.
int read_digits(std::string_view text, std::size_t at, std::size_t n) {
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // There is no length check here: the caller must make sure that at + n lies within the text.
    const char c = text[at + i];
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Gives 0 for a month outside 1 to 12, which makes is_valid_date refuse such a date, as no day is
// both at least 1 and at most 0. February has 28 days in 1900 and 29 in 2000.
std::uint8_t days_in_month(std::int64_t year, std::uint8_t month) {
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

bool is_valid_date(const CivilDate& date) {
  return date.year >= kMinCivilYear && date.year <= kMaxCivilYear && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

std::expected<CivilDate, TimeError> parse_date_text(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  // With the sign removed, the digits and dashes sit at the same positions for negative years too.
  if (negative) text.remove_prefix(1);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::unexpected(TimeError::InvalidDate);
  }
  const int year = read_digits(text, 0, 4);
  const int month = read_digits(text, 5, 2);
  const int day = read_digits(text, 8, 2);
  // "-0000" is not a year: zero is written unsigned.
  if (year < 0 || month < 0 || day < 0 || (negative && year == 0)) {
    return std::unexpected(TimeError::InvalidDate);
  }
  const CivilDate date{negative ? -year : year, static_cast<std::uint8_t>(month),
                       static_cast<std::uint8_t>(day)};
  if (!is_valid_date(date)) return std::unexpected(TimeError::InvalidDate);
  return date;
}

std::string date_to_text(const CivilDate& date) {
  char buf[32];
  // The wider type lets any 32-bit year be negated. The sign is printed apart because %04 counts
  // it in the width: -44 must give "-0044", not "-044".
  const std::int64_t year = date.year;
  const int n = std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02u", year < 0 ? "-" : "",
                              static_cast<long long>(year < 0 ? -year : year),
                              static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::expected<CivilDate, TimeError> date_add_days(const CivilDate& date, std::int64_t days) {
  if (!is_valid_date(date) || days > kMaxDayStep || days < -kMaxDayStep) {
    return std::unexpected(TimeError::InvalidDate);
  }
  const YearMonthDay r = civil_from_days(days_from_civil(date.year, date.month, date.day) + days);
  // Only the year needs checking, since civil_from_days yields a real month and day.
  if (r.year < kMinCivilYear || r.year > kMaxCivilYear) {
    return std::unexpected(TimeError::InvalidDate);
  }
  return CivilDate{static_cast<std::int32_t>(r.year), static_cast<std::uint8_t>(r.month),
                   static_cast<std::uint8_t>(r.day)};
}

}  // namespace vx::core
