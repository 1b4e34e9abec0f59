#pragma once
// The device's two backup records in `app_kv` (never synced: every device has
// its own): the settings under "backup.config" and the outcome of the last
// backup attempt under "backup.status", each written whole as compact JSON
// with every key (nulls included). Reading is lenient: a missing row or a
// value that does not decode gives the record's defaults. Also where backups
// go and whether a folder can take them. Thread-safe: reads lock the reading
// connection and writes the writing connection, each for one statement.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

inline constexpr std::string_view BACKUP_CONFIG_KEY = "backup.config";
inline constexpr std::string_view BACKUP_STATUS_KEY = "backup.status";

// Limits that saving the settings holds to (a minute of the day; a year of
// daily backups; ten years of weekly ones).
inline constexpr std::uint32_t BACKUP_TIME_MIN_MAX = 1439;
inline constexpr std::uint32_t BACKUP_KEEP_DAILY_MAX = 365;
inline constexpr std::uint32_t BACKUP_KEEP_WEEKLY_MAX = 520;

enum class BackupMode { Time, OnClose };

struct BackupConfig {
  bool enabled = true;
  std::optional<std::string> folder;  // absent: the default folder
  BackupMode mode = BackupMode::Time;
  std::uint32_t time_min = 1260;  // 21:00 clinic time
  std::uint32_t keep_daily = 7;
  std::uint32_t keep_weekly = 4;

  friend bool operator==(const BackupConfig&, const BackupConfig&) = default;
};

// The outcome of the most recent backup attempt; every field absent until set.
struct BackupStatus {
  std::optional<std::int64_t> last_success_at;  // Unix ms
  std::optional<std::int64_t> last_attempt_at;  // Unix ms
  std::optional<std::string> last_error;        // code of a failed attempt
  std::optional<std::string> last_file;         // file name only
  std::optional<std::uint64_t> last_size;       // bytes

  friend bool operator==(const BackupStatus&, const BackupStatus&) = default;
};

// The settings of a stored JSON text; none when it is not one object with
// the five required members of their types (`folder` may be missing or
// null), or repeats a key. Limits are not applied here.
std::optional<BackupConfig> backup_config_from_json_text(std::string_view text);

// The written form: compact, every key in order, an absent folder as null;
// Json when the folder is not UTF-8.
DbResult<std::string> backup_config_to_json_text(const BackupConfig& config);

// The status of a stored JSON text (every member may be missing or null);
// none when a member has the wrong type or range, or a key repeats.
std::optional<BackupStatus> backup_status_from_json_text(std::string_view text);

// The written form: compact, every key in order, absent values as null;
// Json when a text is not UTF-8.
DbResult<std::string> backup_status_to_json_text(const BackupStatus& status);

// The stored settings, or the defaults when none are stored or the stored
// value does not decode; fails only on a database error.
DbResult<BackupConfig> load_backup_config(Db& db);

// Stores the settings; Validation `invalid_backup_settings` (nothing written)
// when `time_min`, `keep_daily` or `keep_weekly` is outside its limits.
DbResult<void> save_backup_config(Db& db, const BackupConfig& config);

// The stored status, or an empty one when none is stored or it does not
// decode; fails only on a database error.
DbResult<BackupStatus> load_backup_status(Db& db);

// Stores the status as given; fails on a database error.
DbResult<void> save_backup_status(Db& db, const BackupStatus& status);

// The configured folder as given (an empty text is an empty path), or
// backups/auto inside the data folder when none is configured.
std::filesystem::path backup_folder_path(const std::optional<std::string>& folder,
                                         const std::filesystem::path& data_folder);

// Whether backups can go into `path`: it resolves to a directory (through a
// link too), or its parent does and the folder itself could be created.
bool folder_is_usable(const std::filesystem::path& path);

}  // namespace vx::db
