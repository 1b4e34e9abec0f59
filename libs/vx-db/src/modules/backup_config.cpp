/*
 * Turns the stored backup settings from JSON text into a BackupConfig. Parsing is all or nothing,
 * and loading falls back to a default BackupConfig when no usable value is stored, so callers see
 * an error only when the database itself fails.
 */
#include "vx/db/modules/backup_config.hpp"

#include <nlohmann/json.hpp>

#include "json_input.hpp"
#include "vx/core/strict_json.hpp"

namespace vx::db {

std::optional<BackupConfig> backup_config_from_json_text(std::string_view text) {
  auto j = vx::core::parse_json_refusing_repeats(text);
  if (!j || !j->is_object()) return std::nullopt;
  BackupConfig config;
  std::string mode;
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t time_min = 0, keep_daily = 0, keep_weekly = 0;
  // A missing key counts as a failure, not as zero. Passing kMax as the limit lets the casts to 32
  // bits further down keep the value: without it 4294967296 would turn into 0.
  auto number = [&](std::string_view key, std::uint64_t& out) {
    auto it = j->find(key);
    return it != j->end() && json_input::read_unsigned_value(*it, kMax, out);
  };
  if (!json_input::read_bool(*j, "enabled", config.enabled) ||
      !json_input::read_optional_text(*j, "folder", config.folder) || !json_input::read_text(*j, "mode", mode) ||
      !number("timeMin", time_min) || !number("keepDaily", keep_daily) || !number("keepWeekly", keep_weekly)) {
    return std::nullopt;
  }
  // The match is exact and case-sensitive; an unknown mode rejects the whole config rather than
  // picking one.
  if (mode == "time") {
    config.mode = BackupMode::Time;
  } else if (mode == "onClose") {
    config.mode = BackupMode::OnClose;
  } else {
    return std::nullopt;
  }
  config.time_min = static_cast<std::uint32_t>(time_min);
  config.keep_daily = static_cast<std::uint32_t>(keep_daily);
  config.keep_weekly = static_cast<std::uint32_t>(keep_weekly);
  return config;
}

DbResult<BackupConfig> load_backup_config(Db& db) {
  // Declared before the statement, so the reader is released only after the statement is gone.
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT value FROM app_kv WHERE key = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, BACKUP_CONFIG_KEY); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  // A missing row and a value not stored as text both give the defaults, as does text that fails
  // to parse on the next line.
  if (!*row || st->column_storage(0) != StorageClass::Text) return BackupConfig{};
  return backup_config_from_json_text(st->column_text(0)).value_or(BackupConfig{});
}

}  // namespace vx::db
