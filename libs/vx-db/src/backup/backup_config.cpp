/*
 * Keeps the backup settings and the outcome of the last backup as two JSON texts in the key-value
 * store, and resolves and checks the backup folder. Saving turns a record into text before it
 * locks the writer; loading gives the defaults when the text is absent or cannot be read as a
 * record. Only a failing read of the store is reported as an error.
 */
#include "vx/db/backup/backup_config.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "store/json_input.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/store/app_kv.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

// The compact text of a record; Json when a text in it is not UTF-8.
DbResult<std::string> compact_text(const nlohmann::ordered_json& j) {
  auto text = json_input::compact_text(j);
  if (!text) return std::unexpected(DbError(JsonError{"text is not UTF-8", 0, 0}));
  return std::move(*text);
}

// Takes the serialising result whole, so that a failed conversion returns before the writer is
// locked and the stored text stays as it was.
DbResult<void> store_kv_text(Db& db, std::string_view key, const DbResult<std::string>& text) {
  if (!text) return std::unexpected(text.error());
  auto conn = db.lock_writer();
  return app_kv_upsert(*conn, key, *text);
}

template <class T>
nlohmann::ordered_json value_or_null(const std::optional<T>& v) {
  if (!v) return nullptr;
  return *v;
}

}  // namespace

// All or nothing: one missing or wrongly typed member, or a repeated key, rejects the whole text,
// so stored values are never mixed with defaults.
std::optional<BackupConfig> backup_config_from_json_text(std::string_view text) {
  auto j = vx::core::parse_json_refusing_repeats(text);
  if (!j || !j->is_object()) return std::nullopt;
  BackupConfig config;
  std::string mode;
  // The bound given for all three numbers is the largest 32-bit value, 4294967295, which the
  // narrowing casts below rely on.
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t time_min = 0, keep_daily = 0, keep_weekly = 0;
  auto number = [&](std::string_view key, std::uint64_t& out) {
    auto it = j->find(key);
    return it != j->end() && json_input::read_unsigned_value(*it, kMax, out);
  };
  if (!json_input::read_bool(*j, "enabled", config.enabled) ||
      !json_input::read_optional_text(*j, "folder", config.folder) || !json_input::read_text(*j, "mode", mode) ||
      !number("timeMin", time_min) || !number("keepDaily", keep_daily) || !number("keepWeekly", keep_weekly)) {
    return std::nullopt;
  }
  // The spelling must match exactly, including case; "Time" is refused.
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

DbResult<std::string> backup_config_to_json_text(const BackupConfig& config) {
  // ordered_json keeps the order of insertion, so equal settings give the same text each time.
  nlohmann::ordered_json j;
  j["enabled"] = config.enabled;
  j["folder"] = json_input::text_or_null(config.folder);
  // These are the two spellings that backup_config_from_json_text accepts; a change here needs the
  // same change there.
  j["mode"] = config.mode == BackupMode::Time ? "time" : "onClose";
  j["timeMin"] = config.time_min;
  j["keepDaily"] = config.keep_daily;
  j["keepWeekly"] = config.keep_weekly;
  return compact_text(j);
}

std::optional<BackupStatus> backup_status_from_json_text(std::string_view text) {
  auto j = vx::core::parse_json_refusing_repeats(text);
  if (!j || !j->is_object()) return std::nullopt;
  BackupStatus status;
  if (!json_input::read_optional_signed(*j, "lastSuccessAt", status.last_success_at) ||
      !json_input::read_optional_signed(*j, "lastAttemptAt", status.last_attempt_at) ||
      !json_input::read_optional_text(*j, "lastError", status.last_error) ||
      !json_input::read_optional_text(*j, "lastFile", status.last_file) ||
      !json_input::read_optional_unsigned(*j, "lastSize", status.last_size))
    return std::nullopt;
  return status;
}

DbResult<std::string> backup_status_to_json_text(const BackupStatus& status) {
  nlohmann::ordered_json j;
  j["lastSuccessAt"] = value_or_null(status.last_success_at);
  j["lastAttemptAt"] = value_or_null(status.last_attempt_at);
  j["lastError"] = json_input::text_or_null(status.last_error);
  j["lastFile"] = json_input::text_or_null(status.last_file);
  j["lastSize"] = value_or_null(status.last_size);
  return compact_text(j);
}

DbResult<BackupConfig> load_backup_config(Db& db) {
  auto text = app_kv_get(db, BACKUP_CONFIG_KEY);
  if (!text) return std::unexpected(text.error());
  if (!*text) return BackupConfig{};
  return backup_config_from_json_text(**text).value_or(BackupConfig{});
}

DbResult<void> save_backup_config(Db& db, const BackupConfig& config) {
  // At least one daily backup must be kept, whereas zero weekly ones are allowed. The check
  // precedes any conversion or write.
  if (config.time_min > BACKUP_TIME_MIN_MAX || config.keep_daily == 0 || config.keep_daily > BACKUP_KEEP_DAILY_MAX ||
      config.keep_weekly > BACKUP_KEEP_WEEKLY_MAX)
    return std::unexpected(DbError::validation("invalid_backup_settings"));
  return store_kv_text(db, BACKUP_CONFIG_KEY, backup_config_to_json_text(config));
}

DbResult<BackupStatus> load_backup_status(Db& db) {
  auto text = app_kv_get(db, BACKUP_STATUS_KEY);
  if (!text) return std::unexpected(text.error());
  if (!*text) return BackupStatus{};
  return backup_status_from_json_text(**text).value_or(BackupStatus{});
}

DbResult<void> save_backup_status(Db& db, const BackupStatus& status) {
  return store_kv_text(db, BACKUP_STATUS_KEY, backup_status_to_json_text(status));
}

// A folder that is present but empty gives an empty path, not the default one, and
// folder_is_usable then refuses it.
fs::path backup_folder_path(const std::optional<std::string>& folder, const fs::path& data_folder) {
  if (folder) return fs::path(*folder);
  return data_folder / "backups" / "auto";
}

// Has a side effect: it creates the folder when only the last level is missing. For /a/b/c it
// succeeds if /a/b exists, but not if only /a does.
bool folder_is_usable(const fs::path& given) {
  // An empty path names no folder; a state that cannot be read counts as missing.
  if (given.empty()) return false;
  fs::path path = given;
  // Without this step the parent of "a/b/" would be "a/b" itself, the very folder that may be
  // missing. The second condition leaves the root path as it is.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "a/b/" is "a/b"
  std::error_code ec;
  if (fs::is_directory(fs::status(path, ec))) return true;
  fs::path parent = path.parent_path();
  // A bare name such as "backups" has no parent part, so it is usable only if it already exists;
  // the root is its own parent.
  if (parent.empty() || parent == path) return false;
  if (!fs::is_directory(fs::status(parent, ec))) return false;
  // The process umask narrows the mode. A plain file of the same name makes the call fail, and the
  // folder is then not usable.
  return ::mkdir(path.c_str(), 0777) == 0;
}

}  // namespace vx::db
