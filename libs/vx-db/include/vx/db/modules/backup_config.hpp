#pragma once
// The device's backup settings, kept as JSON under the `app_kv` key
// "backup.config" (never synced: every device has its own). Reading is
// lenient: a missing row or a value that does not decode gives the defaults.
// Thread-safe: the read locks the reading connection for its one statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/db.hpp"
#include "vx/db/error.hpp"

namespace vx::db {

inline constexpr std::string_view BACKUP_CONFIG_KEY = "backup.config";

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

// The settings of a stored JSON text; none when it is not one object with
// the five required members of their types (`folder` may be missing or
// null), or repeats a key. Limits are not applied here.
std::optional<BackupConfig> backup_config_from_json_text(std::string_view text);

// The stored settings, or the defaults when none are stored or the stored
// value does not decode; fails only on a database error.
DbResult<BackupConfig> load_backup_config(Db& db);

}  // namespace vx::db
