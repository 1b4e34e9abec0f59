/*
 * Checks an RFC 3339 timestamp and rewrites it in a fixed layout with a trimmed fraction and a
 * numeric offset. The input is read from left to right by position, and the date and time are not
 * converted to UTC; the offset is only carried over. A malformed or out-of-range part gives an
 * error that quotes the input.
 */
#include "vx/core/release_date.hpp"

#include <cstdio>

namespace vx::core {

namespace {

// Reads exactly `n` digits at `at`; false when there are fewer.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  // On failure `out` may hold a partial value, so callers use it only after true.
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::expected<std::string, std::string> release_date_text(std::string_view s) {
  const auto invalid = [&] { return std::unexpected("invalid date: " + std::string(s)); };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // 20 is the length of the shortest form, "2024-01-02T03:04:05Z". The size test must stay ahead
  // of s[4] and the later direct reads.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return invalid();
  }
  // The month is tested before days_in_month, which uses it as an array index. A leap second (60)
  // is refused.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return invalid();
  }
  std::size_t at = 19;
  std::string fraction;
  if (at < s.size() && s[at] == '.') {
    ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') fraction.push_back(s[at++]);
    // A point needs one to nine digits after it.
    if (fraction.empty() || fraction.size() > 9) return invalid();
  }
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  // ".500" has become "5" by now and ".000" is "0"; a missing fraction also reads "0".
  if (fraction.empty()) fraction = "0";
  char sign = '+';
  int off_hour = 0, off_minute = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    sign = s[at];
    if (!digits(s, at + 1, 2, off_hour) || at + 3 >= s.size() || s[at + 3] != ':' ||
        !digits(s, at + 4, 2, off_minute) || off_hour > 23 || off_minute > 59) {
      return invalid();
    }
    at += 6;
    // "-00:00" is written as "+00:00", so a zero offset has one spelling.
    if (off_hour == 0 && off_minute == 0) sign = '+';
  } else {
    return invalid();
  }
  if (at != s.size()) return invalid();
  // The checks above bound each field. The longest result, such as "9999-12-31 23:59:59.123456789
  // +23:59:00", has 39 characters.
  char buf[64];
  // The hour has no leading zero: "2024-01-02T03:04:05.500Z" gives "2024-01-02 3:04:05.5
  // +00:00:00".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:00", year, month, day, hour, minute,
                second, fraction.c_str(), sign, off_hour, off_minute);
  return std::string(buf);
}

}  // namespace vx::core
