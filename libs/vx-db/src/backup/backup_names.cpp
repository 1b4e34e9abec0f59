/*
 * Makes backup file names, reads the date and time back out of automatic ones, and thins out a
 * folder of them. Pruning lists the folder, turns each matching name into a stamp, lets the
 * retention rule mark what stays and unlinks the rest. Age comes from the name alone, never from
 * file times, so the name format and its parser must change together. Names that do not parse,
 * manual backups among them, are neither counted nor deleted.
 */
#include "vx/db/backup/backup_names.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <set>
#include <system_error>

namespace vx::db {

namespace {

// backup_file_name writes the first prefix and the first suffix; the second ones are only
// recognized when reading.
constexpr std::array<std::string_view, 2> kPrefixes = {"quillora-", "tallowmere-"};
constexpr std::array<std::string_view, 2> kSuffixes = {"-auto.qlbak", "-auto.vxbak"};
// Both suffixes have this length, and the parser cuts it off before comparing; a suffix of another
// length would never match.
constexpr std::size_t kSuffixLength = 11;

// An optional single "+" and then only decimal digits, at least one.
std::optional<std::uint32_t> unsigned_decimal(std::string_view text) {
  // "+7" reads as 7, while a lone "+" leaves nothing and is refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFF'FFFFULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the end.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too, where plain division would round towards zero. An era is
  // 400 years, or 146097 days.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 1 March of year 0. That date has era 4 and
  // day 135080 within it: 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Runs days_from_civil backwards but keeps only the year: day 0 gives era 4, March-based year 369
// and month 1, hence 1600 + 369 + 1 = 1970.
std::int64_t year_of_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives whole years.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  return yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Indices of `entries` newest first; equal stamps keep their order.
std::vector<std::size_t> newest_first(const std::vector<AutoBackupEntry>& entries) {
  // Sorts indices rather than entries, so that callers can use them on vectors that run parallel
  // to `entries`.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const AutoBackupStamp& x = entries[a].stamp;
    const AutoBackupStamp& y = entries[b].stamp;
    return x.date != y.date ? x.date > y.date : x.time > y.time;
  });
  return order;
}

}  // namespace

std::string_view backup_kind_text(BackupKind kind) { return kind == BackupKind::Auto ? "auto" : "manual"; }

// `minute` counts from midnight: 870 becomes "1430". The zero padding gives the fixed eight
// digits, dash and four digits that parse_auto_backup_name demands.
std::string backup_file_name(const vx::core::CivilDate& date, std::uint32_t minute, BackupKind kind) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04d%02u%02u-%02u%02u", static_cast<int>(date.year),
                static_cast<unsigned>(date.month), static_cast<unsigned>(date.day), minute / 60, minute % 60);
  return std::string("quillora-") + digits + "-" + std::string(backup_kind_text(kind)) + ".qlbak";
}

std::optional<AutoBackupStamp> parse_auto_backup_name(std::string_view name) {
  for (std::string_view prefix : kPrefixes) {
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    if (rest.size() < kSuffixLength) return std::nullopt;
    const std::string_view suffix = rest.substr(rest.size() - kSuffixLength);
    if (std::find(kSuffixes.begin(), kSuffixes.end(), suffix) == kSuffixes.end()) return std::nullopt;
    rest.remove_suffix(kSuffixLength);
    const std::size_t dash = rest.find('-');
    // Eight date digits, the dash and four time digits make 13. The digits are not checked against
    // the calendar here.
    if (dash != 8 || rest.size() != 13) return std::nullopt;
    auto date = unsigned_decimal(rest.substr(0, 8));
    auto time = unsigned_decimal(rest.substr(9));
    if (!date || !time) return std::nullopt;
    return AutoBackupStamp{*date, *time};
  }
  return std::nullopt;
}

std::optional<IsoWeek> iso_week_of_date_number(std::uint32_t date_number) {
  const std::int64_t year = date_number / 10000;
  const std::int64_t month = (date_number / 100) % 100;
  const std::int64_t day = date_number % 100;
  if (month < 1 || month > 12) return std::nullopt;
  // The month is known to be 1 to 12 by now, so the narrowing cast keeps its value.
  if (day < 1 || day > vx::core::days_in_month(year, static_cast<std::uint8_t>(month))) return std::nullopt;
  const std::int64_t days = days_from_civil(year, month, day);
  // 1970-01-01 was a Thursday; Monday is 0.
  const std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
  // An ISO week belongs to the year that holds its Thursday. Day 365, the first of 1971, is a
  // Friday; its Thursday is day 364, still in 1970, so it falls in week 364 / 7 + 1 = 53 of 1970.
  const std::int64_t thursday = days - weekday + 3;
  const std::int64_t iso_year = year_of_days(thursday);
  const std::int64_t week = (thursday - days_from_civil(iso_year, 1, 1)) / 7 + 1;
  return IsoWeek{static_cast<std::int32_t>(iso_year), static_cast<std::uint32_t>(week)};
}

// Answers one flag per entry, in the order of `entries`. A backup stays if any rule claims it:
// being `keep`, the newest of its day, or the newest of its week.
std::vector<bool> retained_auto_backups(const std::vector<AutoBackupEntry>& entries, std::uint32_t keep_daily,
                                        std::uint32_t keep_weekly, std::optional<std::string_view> keep) {
  std::vector<bool> retained(entries.size(), false);
  std::set<std::uint32_t> days;
  std::set<IsoWeek> weeks;
  for (std::size_t i : newest_first(entries)) {
    const AutoBackupEntry& e = entries[i];
    // The backup just written stays even when backups dated ahead outrank it.
    if (keep && e.name == *keep) retained[i] = true;
    // The insert succeeds only for the newest backup of a date, and the set's size then ranks that
    // date. With keep_daily 2, backups on the 5th at 18:00, the 5th at 09:00 and the 3rd keep the
    // first and the last. Days without a backup use up no place, and a limit of 0 keeps none.
    if (days.insert(e.stamp.date).second && days.size() <= keep_daily) retained[i] = true;
    const auto week = iso_week_of_date_number(e.stamp.date);
    // A stamp that is no calendar date has no week, yet it has already been counted among the
    // days.
    if (!week) continue;
    if (weeks.insert(*week).second && weeks.size() <= keep_weekly) retained[i] = true;
  }
  return retained;
}

// Fails only when the folder cannot be opened for listing. A file that cannot be unlinked is
// passed over, and the answer counts those really removed.
DbResult<std::uint32_t> prune_auto_backups(const std::filesystem::path& folder, std::uint32_t keep_daily,
                                           std::uint32_t keep_weekly, std::optional<std::string_view> keep) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(DbError::io(ec));
  std::vector<AutoBackupEntry> entries;
  std::vector<std::filesystem::path> paths;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    auto stamp = parse_auto_backup_name(name);
    if (!stamp) continue;
    // Only a regular file is a backup: a link, a FIFO or a folder under such a
    // name (put in a shared folder by anyone) takes no day or week from the
    // clinic's backups, and is never removed.
    std::error_code type_ec;
    // is_regular_file follows a link to its target, so links need the second test.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    // Both vectors grow together: index i means the same file in `entries`, `paths` and
    // `retained`.
    entries.push_back({*stamp, name});
    paths.push_back(it->path());
  }
  const std::vector<bool> retained = retained_auto_backups(entries, keep_daily, keep_weekly, keep);
  std::uint32_t deleted = 0;
  for (std::size_t i : newest_first(entries)) {
    if (retained[i]) continue;
    // unlink, not remove: whatever came to the name since the listing, no
    // folder goes, even an empty one.
    if (::unlink(paths[i].c_str()) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace vx::db
