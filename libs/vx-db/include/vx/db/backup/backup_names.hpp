#pragma once
// The names that the backup run gives its files in the backup folder, and the
// pruning of the automatic ones by the daily and weekly retention rule. Dates
// come from the names only, never from file times or the clock; counting is
// among the automatic backups present, not backwards from today. Manual
// backups, saved copies and every other entry are never touched. Pure
// functions apart from prune_auto_backups, which lists and deletes files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/civil_date.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

// Automatic (timed and at close) or started by a user.
enum class BackupKind { Auto, Manual };

// "auto" or "manual".
std::string_view backup_kind_text(BackupKind kind);

// quillora-YYYYMMDD-HHMM-<kind>.qlbak for a clinic-local date and minute of
// the day (0 to 1439).
std::string backup_file_name(const vx::core::CivilDate& date, std::uint32_t minute, BackupKind kind);

// An automatic backup's date number (YYYYMMDD read as one number) and time
// number (HHMM), as its name gives them.
struct AutoBackupStamp {
  std::uint32_t date = 0;
  std::uint32_t time = 0;
  friend bool operator==(const AutoBackupStamp&, const AutoBackupStamp&) = default;
};

// The stamp of a name that the pruning recognises as an automatic backup (of
// this program or of its older versions), or nothing.
std::optional<AutoBackupStamp> parse_auto_backup_name(std::string_view name);

// An ISO 8601 week: its week-numbering year and week (1 to 53).
struct IsoWeek {
  std::int32_t year = 0;
  std::uint32_t week = 0;
  friend auto operator<=>(const IsoWeek&, const IsoWeek&) = default;
};

// The ISO week of a date number, or nothing when it is no calendar date.
std::optional<IsoWeek> iso_week_of_date_number(std::uint32_t date_number);

struct AutoBackupEntry {
  AutoBackupStamp stamp;
  std::string name;
};

// Which entries the rule keeps, index by index with `entries`: the newest of
// each of the `keep_daily` newest distinct dates and of each of the
// `keep_weekly` newest distinct ISO weeks (ties by listing order). The entry
// named `keep` (the backup just written) is kept whatever its rank, and still
// takes its day and week.
std::vector<bool> retained_auto_backups(const std::vector<AutoBackupEntry>& entries, std::uint32_t keep_daily,
                                        std::uint32_t keep_weekly, std::optional<std::string_view> keep = {});

// Deletes the automatic backup files in `folder` (not its subfolders) that
// the rule does not keep; the number deleted. Io when the folder cannot be
// listed (nothing deleted). Only regular files take part: a link, a folder or
// any other node under a matching name is neither counted nor removed. A
// file that cannot be deleted stays and is not counted.
DbResult<std::uint32_t> prune_auto_backups(const std::filesystem::path& folder, std::uint32_t keep_daily,
                                           std::uint32_t keep_weekly, std::optional<std::string_view> keep = {});

}  // namespace vx::db
